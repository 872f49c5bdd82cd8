# ZQM_Agent.exe installed, started and stopped through Wine's service
# control manager (zqm-sc.exe), answering the Linux zqm-manager and relaying
# a console command to zqm-console.exe. The Linux zqm-manager comes from the
# Linux build tree (ZQM_LINUX_BUILD); without it the test is skipped.
set(ZQM_LINUX_BUILD "${PROJECT_SOURCE_DIR}/build" CACHE PATH
    "The Linux build tree whose zqm-manager the Windows service tests talk to")
add_test(NAME agent_windows_service
  COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/agent_service_test.sh wine
          $<TARGET_FILE:ZQM_Agent> $<TARGET_FILE:zqm-sc> $<TARGET_FILE:zqm-console>
          ${ZQM_LINUX_BUILD}/tools/zqm-manager)
set_tests_properties(agent_windows_service PROPERTIES
  FIXTURES_REQUIRED wine_session
  ENVIRONMENT "WINEPREFIX=${ZQM_WINE_PREFIX};WINEDEBUG=-all"
  SKIP_RETURN_CODE 77
  TIMEOUT 300
  LABELS integration)
