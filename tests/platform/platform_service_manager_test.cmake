# The local service manager against the test service.
zqm_add_test(platform_service_manager_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/ServiceManagerTest.cpp
  LIBS zqm_platform zqm_test_support
  PROGRAMS ZQM_TEST_SERVICE=zqm_test_service)
