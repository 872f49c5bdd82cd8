# File lists and file transfer, both roles: the transfer messages, share
# paths, the serving side with its send pump, the fetching side. Used by the
# agent's sessions and by zqm-manager, so it knows nothing of the agent's
# globals.
add_library(zqm_agent_transfer STATIC
  ${CMAKE_CURRENT_LIST_DIR}/protocol/TransferMessages.cpp
  ${CMAKE_CURRENT_LIST_DIR}/transfer/SFileFetcher.cpp
  ${CMAKE_CURRENT_LIST_DIR}/transfer/SFileServer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/transfer/SRefusalLog.cpp
  ${CMAKE_CURRENT_LIST_DIR}/transfer/SServingSession.cpp
  ${CMAKE_CURRENT_LIST_DIR}/transfer/SShareServer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/transfer/STransferEndpoint.cpp
  ${CMAKE_CURRENT_LIST_DIR}/transfer/SessionFlush.cpp
  ${CMAKE_CURRENT_LIST_DIR}/transfer/SharePath.cpp
)
target_link_libraries(zqm_agent_transfer PUBLIC zqm_agent_protocol zqm_agent_config zqm_net zqm_common)
