# The agent's management service: its session class and routing, the
# service and console commands and the update run, on the network engine.
add_library(zqm_agent_service STATIC
  ${CMAKE_CURRENT_LIST_DIR}/commands/SConsoleCommands.cpp
  ${CMAKE_CURRENT_LIST_DIR}/commands/SServiceCommands.cpp
  ${CMAKE_CURRENT_LIST_DIR}/session/SAgentService.cpp
  ${CMAKE_CURRENT_LIST_DIR}/session/SAgentSession.cpp
  ${CMAKE_CURRENT_LIST_DIR}/session/SAgentSessionManager.cpp
  ${CMAKE_CURRENT_LIST_DIR}/update/SUpdater.cpp
)
target_link_libraries(zqm_agent_service PUBLIC
  zqm_agent_protocol zqm_agent_app zqm_agent_config zqm_agent_catalogue zqm_agent_control
  zqm_agent_transfer zqm_net zqm_common)
