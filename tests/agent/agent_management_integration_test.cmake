# ZQM_Agent as a real process over loopback, with zqm-manager's connection as
# the client: the slower integration suite with real services and game-server
# channels. The agent drops list commands while the machine-wide update-run
# mutex exists, so no two tests that take it or run an update run go side by
# side.
zqm_add_test(agent_management_integration_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/ManagementIntegrationTest.cpp
  LIBS zqm_manager_client zqm_common zqm_platform
  LABELS integration
  LOCKS zqm_update_process_mutex)
if(TARGET agent_management_integration_test)
  add_dependencies(agent_management_integration_test ZQM_Agent zqm-manager zqm-console zqm_test_service)
  target_compile_definitions(agent_management_integration_test PRIVATE
    ZQM_AGENT="$<TARGET_FILE:ZQM_Agent>"
    ZQM_MANAGER="$<TARGET_FILE:zqm-manager>"
    ZQM_CONSOLE_TOOL="$<TARGET_FILE:zqm-console>"
    ZQM_TEST_SERVICE="$<TARGET_FILE:zqm_test_service>")
endif()
