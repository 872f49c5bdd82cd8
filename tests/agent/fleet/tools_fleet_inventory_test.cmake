# The fleet file of zqm-manager --fleet: its subset of the Ansible inventory.
zqm_add_test(tools_fleet_inventory_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/FleetInventoryTest.cpp
  LIBS zqm_fleet zqm_test_support)
