# zqm-manager: the manager's side of the management protocol. Its client
# connection is a library that the tests use too.
add_library(zqm_manager_client STATIC
  ${CMAKE_CURRENT_LIST_DIR}/manager/ManagerConnection.cpp
  ${CMAKE_CURRENT_LIST_DIR}/manager/ManagerCommands.cpp
  ${CMAKE_CURRENT_LIST_DIR}/manager/ManagerServiceCommands.cpp
  ${CMAKE_CURRENT_LIST_DIR}/manager/TerminalText.cpp
  ${CMAKE_CURRENT_LIST_DIR}/manager/ManagerShareServer.cpp)
target_link_libraries(zqm_manager_client PUBLIC zqm_agent_protocol zqm_agent_catalogue zqm_agent_transfer
  zqm_common zqm_platform)

add_executable(zqm-manager ${CMAKE_CURRENT_LIST_DIR}/manager/main.cpp)
target_link_libraries(zqm-manager PRIVATE zqm_manager_client)
