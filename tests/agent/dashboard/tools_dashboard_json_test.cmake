# The dashboard's JSON strings and request bodies.
zqm_add_test(tools_dashboard_json_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/DashboardJsonTest.cpp
  LIBS zqm_dashboard)
