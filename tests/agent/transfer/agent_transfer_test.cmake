# File lists and file transfer: the path rules and the serving side over
# loopback.
zqm_add_test(agent_transfer_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/ServingTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SharePathTest.cpp
  LIBS zqm_agent_transfer zqm_test_support
  TSAN)
