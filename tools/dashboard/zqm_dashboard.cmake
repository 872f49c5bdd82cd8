# zqm-manager serve-ui: the live dashboard of a fleet in the browser, on
# cpp-httplib; the page is compiled in.
add_library(zqm_dashboard STATIC
  ${CMAKE_CURRENT_LIST_DIR}/DashboardAgentLink.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DashboardFleet.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DashboardJson.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DashboardPageHtml.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DashboardPageScript.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DashboardPageStyle.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DashboardServer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ServeUi.cpp
)
target_link_libraries(zqm_dashboard PUBLIC zqm_fleet zqm_manager_client zqm_platform
  PRIVATE PkgConfig::HTTPLIB)
