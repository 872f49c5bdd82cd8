# The fleet file: the agents and groups of an Ansible INI inventory, for
# zqm-manager --fleet and the tools that show a fleet.
add_library(zqm_fleet STATIC
  ${CMAKE_CURRENT_LIST_DIR}/FleetInventory.cpp
)
