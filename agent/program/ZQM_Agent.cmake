# The agent service program.
add_executable(ZQM_Agent
  ${CMAKE_CURRENT_LIST_DIR}/ZQM_Agent.cpp
)
target_link_libraries(ZQM_Agent PRIVATE zqm_agent_service)
