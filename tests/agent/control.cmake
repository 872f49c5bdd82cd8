# Service control against the local service manager and the test service.
zqm_add_test(agent_service_control_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/ServiceControlTest.cpp
  LIBS zqm_agent_control zqm_test_support)
if(TARGET agent_service_control_test)
  add_dependencies(agent_service_control_test zqm_test_service)
  target_compile_definitions(agent_service_control_test PRIVATE
    ZQM_TEST_SERVICE="$<TARGET_FILE:zqm_test_service>")
endif()
