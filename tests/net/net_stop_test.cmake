# What a closed connection left for the dispatcher, and the engine's stop.
zqm_add_test(net_stop_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/StopTest.cpp
  LIBS zqm_net zqm_test_support
  TSAN)
