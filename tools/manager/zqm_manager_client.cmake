# zqm-manager's client connection and its commands, for the program and the
# tests; the file commands (update, ls, get, rm-log) use the serving side the
# agent uses.
# The Windows build has it once the network and service side is there
# (ZQM_WITH_NETWORK, cmake/ZqmWindows.cmake).
if(NOT ZQM_WITH_NETWORK)
  return()
endif()
add_library(zqm_manager_client STATIC
  ${CMAKE_CURRENT_LIST_DIR}/ManagerCommands.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ManagerConnection.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ManagerServiceCalls.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ManagerServiceCommands.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ManagerShareServer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ManagerTransferCommands.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TerminalText.cpp
)
target_link_libraries(zqm_manager_client PUBLIC
  zqm_agent_protocol zqm_agent_catalogue zqm_agent_transfer zqm_common zqm_platform)
