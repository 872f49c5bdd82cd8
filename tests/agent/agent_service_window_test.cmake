# The service window under Qt Test (offscreen), against the local service
# manager and the test service.
if(TARGET Qt6::Widgets AND TARGET Qt6::Test)
  zqm_add_test(agent_service_window_test
    SOURCES
      ${CMAKE_CURRENT_LIST_DIR}/ServiceWindowTest.cpp
    LIBS zqm_agent_window Qt6::Test zqm_test_support
    PROGRAMS ZQM_TEST_SERVICE=zqm_test_service)
endif()
