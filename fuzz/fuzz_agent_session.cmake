# The routing of management bodies in the agent's session. It builds the
# lists' large tables for every input: see support/LargeBlockCache.cpp.
zqm_add_fuzzer(agent_session
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/agent_session.cpp
    ${CMAKE_CURRENT_LIST_DIR}/support/LargeBlockCache.cpp
  LIBS zqm_agent_service)
