# ZQM_Agent as a real process over loopback, with zqm-manager's connection as
# the client: the quick suite, also run against a ZQM_Agent built with TSan.
# The agent drops list commands while the machine-wide update-run mutex
# exists, so no two tests that take it or run an update run go side by side.
zqm_add_test(agent_management_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/ManagementServiceTest.cpp
  LIBS zqm_manager_client zqm_common zqm_platform zqm_test_support
  LOCKS zqm_update_process_mutex
  PROGRAMS
    ZQM_AGENT=ZQM_Agent
    ZQM_MANAGER=zqm-manager
    ZQM_CONSOLE_TOOL=zqm-console
    ZQM_TEST_SERVICE=zqm_test_service
  TSAN)
