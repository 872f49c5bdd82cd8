# Many connections at once: random frame sizes, splits and closes, many threads.
zqm_add_test(net_stress_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/StressTest.cpp
  LIBS zqm_net zqm_test_support
  TSAN)
