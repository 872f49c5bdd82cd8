# The agent program's global objects and its start-up read of the
# configuration files.
add_library(zqm_agent_app STATIC
  ${CMAKE_CURRENT_LIST_DIR}/AgentConfiguration.cpp
  ${CMAKE_CURRENT_LIST_DIR}/AgentServiceSettings.cpp
)
target_link_libraries(zqm_agent_app PUBLIC zqm_agent_config zqm_common)
