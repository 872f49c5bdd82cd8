# File lists and file transfer: the path rules, the serving side over
# loopback, and update runs between a real ZQM_Agent and a share server.
zqm_add_test(agent_transfer_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/transfer/SharePathTest.cpp ${CMAKE_CURRENT_LIST_DIR}/transfer/ServingTest.cpp
  LIBS zqm_agent_transfer TSAN)
