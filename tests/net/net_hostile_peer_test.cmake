# Peers that close at once, stay silent or run the engine out of contexts.
zqm_add_test(net_hostile_peer_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/HostilePeerTest.cpp
  LIBS zqm_net zqm_test_support
  TSAN)
