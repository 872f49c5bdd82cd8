# The agent's start-up read from a chosen current directory, in a process of
# its own (the start-up helper).
zqm_add_test(agent_startup_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/AgentStartupTest.cpp
  LIBS zqm_agent_service zqm_test_support
  PROGRAMS ZQM_AGENT_STARTUP_HELPER=zqm_agent_startup_helper
  DEFINES ZQM_EXAMPLES_DIR="${PROJECT_SOURCE_DIR}/examples")
