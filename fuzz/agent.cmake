# The agent: its "|" list loaders, and the routing of management bodies.
zqm_add_fuzzer(config_lists SOURCES ${CMAKE_CURRENT_LIST_DIR}/config_lists.cpp LIBS zqm_agent_config)
zqm_add_fuzzer(agent_session SOURCES ${CMAKE_CURRENT_LIST_DIR}/agent_session.cpp LIBS zqm_agent_service)
