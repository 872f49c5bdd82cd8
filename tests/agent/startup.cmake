# The agent's start-up read from a chosen current directory, in a process of
# its own.
add_executable(zqm_agent_startup_helper ${CMAKE_CURRENT_LIST_DIR}/AgentStartupHelper.cpp)
target_link_libraries(zqm_agent_startup_helper PRIVATE zqm_agent_service)
zqm_add_test(agent_startup_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/AgentStartupTest.cpp
  LIBS zqm_agent_service zqm_test_support)
if(TARGET agent_startup_test)
  add_dependencies(agent_startup_test zqm_agent_startup_helper)
  target_compile_definitions(agent_startup_test PRIVATE
    ZQM_AGENT_STARTUP_HELPER="$<TARGET_FILE:zqm_agent_startup_helper>"
    ZQM_EXAMPLES_DIR="${PROJECT_SOURCE_DIR}/examples")
endif()
