# ZQM_Agent as a real process over loopback, with zqm-manager's connection
# as the client: a quick suite, and the slower integration suite with real
# services and game-server channels. The agent drops list commands while the
# machine-wide update-run mutex exists, so no two tests that take it or run
# an update run go side by side.
foreach(_suite management management_integration)
  # The quick suite also runs against a ZQM_Agent built with TSan.
  if(_suite STREQUAL management)
    set(_source ManagementServiceTest.cpp)
    set(_labels "")
    set(_tsan TSAN)
  else()
    set(_source ManagementIntegrationTest.cpp)
    set(_labels integration)
    set(_tsan "")
  endif()
  zqm_add_test(agent_${_suite}_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/${_source}
    LIBS zqm_manager_client zqm_common zqm_platform zqm_test_support
    LABELS ${_labels}
    LOCKS zqm_update_process_mutex
    ${_tsan})
  if(TARGET agent_${_suite}_test)
    add_dependencies(agent_${_suite}_test ZQM_Agent zqm-manager zqm-console zqm_test_service)
    target_compile_definitions(agent_${_suite}_test PRIVATE
      ZQM_AGENT="$<TARGET_FILE:ZQM_Agent>"
      ZQM_MANAGER="$<TARGET_FILE:zqm-manager>"
      ZQM_CONSOLE_TOOL="$<TARGET_FILE:zqm-console>"
      ZQM_TEST_SERVICE="$<TARGET_FILE:zqm_test_service>")
  endif()
endforeach()
