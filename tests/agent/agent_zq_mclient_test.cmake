# The window program itself, started as a person starts it (Qt 6 Widgets,
# with which ZQ_MClient is built).
if(TARGET Qt6::Widgets)
  zqm_add_test(agent_zq_mclient_test
    SOURCES
      ${CMAKE_CURRENT_LIST_DIR}/ZqMClientTest.cpp
    LIBS zqm_platform zqm_test_support
    PROGRAMS ZQ_MCLIENT=ZQ_MClient)
endif()
