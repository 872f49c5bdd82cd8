# zqm-manager: the manager's side of the management protocol.
# The Windows build has it once the network and service side is there
# (ZQM_WITH_NETWORK, cmake/ZqmWindows.cmake).
if(NOT ZQM_WITH_NETWORK)
  return()
endif()
add_executable(zqm-manager
  ${CMAKE_CURRENT_LIST_DIR}/main.cpp
)
target_link_libraries(zqm-manager PRIVATE zqm_fleet_commands zqm_manager_client)
# serve-ui, where the dashboard is built (not in the Windows trees).
if(TARGET zqm_dashboard)
  target_link_libraries(zqm-manager PRIVATE zqm_dashboard)
  target_compile_definitions(zqm-manager PRIVATE ZQM_WITH_DASHBOARD=1)
endif()
