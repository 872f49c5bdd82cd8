# The fetching side of file transfer against a hostile serving peer.
zqm_add_fuzzer(update_fetch
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/update_fetch.cpp
  LIBS zqm_agent_transfer)
