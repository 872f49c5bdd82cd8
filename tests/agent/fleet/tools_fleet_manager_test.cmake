# zqm-manager --fleet against several real ZQM_Agents, a dead port and a
# silent one. Its update test runs update runs, which hold the machine-wide
# mutex "zqm_update_process_overrap": never beside other tests that use it.
# Also built with TSan: the fleet's threads and the shared file server
# (no label besides tsan: zqm_add_test drops the lock of a test with both).
zqm_add_test(tools_fleet_manager_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/FleetManagerTest.cpp
  LIBS zqm_common zqm_platform zqm_test_support
  LOCKS zqm_update_process_mutex
  PROGRAMS
    ZQM_AGENT_PROGRAM=ZQM_Agent
    ZQM_MANAGER=zqm-manager
    ZQM_TEST_SERVICE=zqm_test_service
  TSAN)
