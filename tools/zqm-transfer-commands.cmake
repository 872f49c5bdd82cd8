# zqm-manager's file commands (update, ls, get, rm-log), on the serving side
# the agent uses.
target_sources(zqm_manager_client PRIVATE ${CMAKE_CURRENT_LIST_DIR}/manager/ManagerTransferCommands.cpp)
target_link_libraries(zqm_manager_client PUBLIC zqm_agent_transfer)
