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
