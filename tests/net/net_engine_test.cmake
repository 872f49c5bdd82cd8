# Sessions, workers, dispatcher, listener and timers over real loopback sockets.
zqm_add_test(net_engine_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/EngineTest.cpp
  LIBS zqm_net zqm_test_support
  TSAN)
