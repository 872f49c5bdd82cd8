# zqm-manager serve-ui's API over HTTP against several real ZQM_Agents, a
# port with nothing listening and a game server's console side. The console
# channel of zq_game is one per machine, shared with the management
# integration test, which holds the update-run mutex's lock: so does this.
# Also built with TSan: serve-ui's agent links and request threads (a race
# report makes serve-ui's exit status non-zero); no label besides tsan, since
# zqm_add_test drops the lock of a test with both.
zqm_add_test(tools_dashboard_api_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/DashboardApiTest.cpp
  LIBS zqm_common zqm_platform zqm_test_support PkgConfig::HTTPLIB
  LOCKS zqm_update_process_mutex
  PROGRAMS
    ZQM_AGENT_PROGRAM=ZQM_Agent
    ZQM_MANAGER=zqm-manager
    ZQM_CONSOLE_TOOL=zqm-console
    ZQM_TEST_SERVICE=zqm_test_service
  TSAN)
