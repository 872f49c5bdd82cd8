# The management service's network engine: framing and pools, sessions and
# workers, listener and connector, dispatcher, timers and statistics.
add_library(zqm_net STATIC
  ${CMAKE_CURRENT_LIST_DIR}/dispatch/SDispatcher.cpp
  ${CMAKE_CURRENT_LIST_DIR}/engine/SAgentNetwork.cpp
  ${CMAKE_CURRENT_LIST_DIR}/engine/SAgentTimer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/engine/SEngine.cpp
  ${CMAKE_CURRENT_LIST_DIR}/engine/SNetwork.cpp
  ${CMAKE_CURRENT_LIST_DIR}/framing/SIoContext.cpp
  ${CMAKE_CURRENT_LIST_DIR}/framing/SPacket.cpp
  ${CMAKE_CURRENT_LIST_DIR}/framing/SPool.cpp
  ${CMAKE_CURRENT_LIST_DIR}/framing/SPools.cpp
  ${CMAKE_CURRENT_LIST_DIR}/framing/SRecvHint.cpp
  ${CMAKE_CURRENT_LIST_DIR}/framing/SRecvQueue.cpp
  ${CMAKE_CURRENT_LIST_DIR}/framing/SSendQueue.cpp
  ${CMAKE_CURRENT_LIST_DIR}/framing/SStreamCutter.cpp
  ${CMAKE_CURRENT_LIST_DIR}/listen/SAcceptor.cpp
  ${CMAKE_CURRENT_LIST_DIR}/listen/SAddressFilter.cpp
  ${CMAKE_CURRENT_LIST_DIR}/listen/SSessionManager.cpp
  ${CMAKE_CURRENT_LIST_DIR}/session/SAgent.cpp
  ${CMAKE_CURRENT_LIST_DIR}/session/SSession.cpp
  ${CMAKE_CURRENT_LIST_DIR}/session/SSessionList.cpp
  ${CMAKE_CURRENT_LIST_DIR}/session/SStepSends.cpp
  ${CMAKE_CURRENT_LIST_DIR}/session/SWorker.cpp
  ${CMAKE_CURRENT_LIST_DIR}/session/SWorkerReceive.cpp
  ${CMAKE_CURRENT_LIST_DIR}/session/SWorkerSend.cpp
  ${CMAKE_CURRENT_LIST_DIR}/session/ThreadCheck.cpp
  ${CMAKE_CURRENT_LIST_DIR}/stats/SStatistics.cpp
  ${CMAKE_CURRENT_LIST_DIR}/timer/SClock.cpp
  ${CMAKE_CURRENT_LIST_DIR}/timer/SKeepAliveChecker.cpp
  ${CMAKE_CURRENT_LIST_DIR}/timer/SStatsTimer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/timer/STimerThread.cpp
)
target_link_libraries(zqm_net PUBLIC zqm_common zqm_platform)
