# Service control against the local service manager and the test service.
zqm_add_test(agent_service_control_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/ServiceControlTest.cpp
  LIBS zqm_agent_control zqm_test_support
  PROGRAMS ZQM_TEST_SERVICE=zqm_test_service)
