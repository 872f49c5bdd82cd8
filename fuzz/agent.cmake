# The agent: its "|" list loaders, and the routing of management bodies.
# Both build the lists' large tables for every input: see support/LargeBlockCache.cpp.
zqm_add_fuzzer(config_lists
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/config_lists.cpp ${CMAKE_CURRENT_LIST_DIR}/support/LargeBlockCache.cpp
  LIBS zqm_agent_config)
zqm_add_fuzzer(agent_session
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/agent_session.cpp ${CMAKE_CURRENT_LIST_DIR}/support/LargeBlockCache.cpp
  LIBS zqm_agent_service)
# The fetching side of file transfer against a hostile serving peer.
zqm_add_fuzzer(update_fetch
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/update_fetch.cpp
  LIBS zqm_agent_transfer)
