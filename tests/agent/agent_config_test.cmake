# The agent's configuration lists, loaded from files made by the tests.
zqm_add_test(agent_config_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/ConfigListsTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ServiceListTest.cpp
  LIBS zqm_agent_config zqm_test_support)
