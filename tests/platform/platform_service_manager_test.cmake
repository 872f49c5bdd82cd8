# The local service manager against the test service.
# The Windows build has it once the network and service side is there
# (ZQM_WITH_NETWORK, cmake/ZqmWindows.cmake).
if(NOT ZQM_WITH_NETWORK)
  return()
endif()
zqm_add_test(platform_service_manager_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/ServiceManagerTest.cpp
  LIBS zqm_platform zqm_test_support
  PROGRAMS ZQM_TEST_SERVICE=zqm_test_service)
