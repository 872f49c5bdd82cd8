zqm_add_test(net_framing_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/FramingTest.cpp
  LIBS zqm_net)
zqm_add_test(net_engine_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/EngineTest.cpp
  LIBS zqm_net TSAN)
zqm_add_test(net_stress_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/StressTest.cpp
  LIBS zqm_net TSAN)
zqm_add_test(net_hostile_peer_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/HostilePeerTest.cpp
  LIBS zqm_net TSAN)
zqm_add_test(net_stop_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/StopTest.cpp
  LIBS zqm_net TSAN)
