# The agent's "|" list loaders. They build the lists' large tables for every
# input: see support/LargeBlockCache.cpp.
zqm_add_fuzzer(config_lists
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/config_lists.cpp
    ${CMAKE_CURRENT_LIST_DIR}/support/LargeBlockCache.cpp
  LIBS zqm_agent_config)
