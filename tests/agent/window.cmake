# The service window under Qt Test (offscreen), against the local service
# manager and the test service.
if(TARGET Qt6::Widgets AND TARGET Qt6::Test)
  zqm_add_test(agent_service_window_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/ServiceWindowTest.cpp
    LIBS zqm_agent_window Qt6::Test zqm_test_support)
  if(TARGET agent_service_window_test)
    add_dependencies(agent_service_window_test zqm_test_service)
    target_compile_definitions(agent_service_window_test PRIVATE
      ZQM_TEST_SERVICE="$<TARGET_FILE:zqm_test_service>")
  endif()
endif()

# The program itself, started as a person starts it.
if(TARGET Qt6::Widgets AND TARGET ZQ_MClient)
  zqm_add_test(agent_zq_mclient_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/ZqMClientTest.cpp
    LIBS zqm_platform zqm_test_support)
  if(TARGET agent_zq_mclient_test)
    add_dependencies(agent_zq_mclient_test ZQ_MClient)
    target_compile_definitions(agent_zq_mclient_test PRIVATE ZQ_MCLIENT="$<TARGET_FILE:ZQ_MClient>")
  endif()
endif()
