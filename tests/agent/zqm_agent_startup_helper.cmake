# The process in which the start-up tests run the agent's start-up read.
add_executable(zqm_agent_startup_helper
  ${CMAKE_CURRENT_LIST_DIR}/AgentStartupHelper.cpp
)
target_link_libraries(zqm_agent_startup_helper PRIVATE zqm_agent_service)
