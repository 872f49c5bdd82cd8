# ZQM_Agent stopped with SIGTERM under a backlog, as a real process over
# loopback; also run against a ZQM_Agent built with TSan.
zqm_add_test(agent_stop_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/AgentStopTest.cpp
  LIBS zqm_manager_client zqm_common zqm_platform zqm_test_support
  PROGRAMS ZQM_AGENT=ZQM_Agent
  TSAN)
