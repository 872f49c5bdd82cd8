# zqm-manager: the manager's side of the management protocol.
add_executable(zqm-manager
  ${CMAKE_CURRENT_LIST_DIR}/main.cpp
)
target_link_libraries(zqm-manager PRIVATE zqm_dashboard zqm_fleet_commands zqm_manager_client)
