# The local service manager against the test service.
# Linux only: the local service manager's database, processes and signals;
# on Windows the service control manager is tested through the agent as a
# service (tests/win) and tests/platform/win.
if(WIN32)
  return()
endif()
zqm_add_test(platform_service_manager_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/ServiceManagerTest.cpp
  LIBS zqm_platform zqm_test_support
  PROGRAMS ZQM_TEST_SERVICE=zqm_test_service)
