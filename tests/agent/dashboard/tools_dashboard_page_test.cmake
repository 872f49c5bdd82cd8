# The dashboard page in headless Chromium through python3-selenium and
# chromedriver, against serve-ui and real ZQM_Agents; it uses zq_game's
# console channel as the API test does (see there for the lock).
zqm_add_test(tools_dashboard_page_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/DashboardPageTest.cpp
  LIBS zqm_common zqm_platform zqm_test_support
  LABELS integration
  LOCKS zqm_update_process_mutex
  PROGRAMS
    ZQM_AGENT_PROGRAM=ZQM_Agent
    ZQM_MANAGER=zqm-manager
    ZQM_CONSOLE_TOOL=zqm-console
    ZQM_TEST_SERVICE=zqm_test_service
  DEFINES
    ZQM_PAGE_SCRIPT="${CMAKE_CURRENT_LIST_DIR}/dashboard_page.py")
