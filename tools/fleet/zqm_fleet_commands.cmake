# zqm-manager --fleet: the commands of zqm-manager on every agent of a fleet
# file, in parallel.
add_library(zqm_fleet_commands STATIC
  ${CMAKE_CURRENT_LIST_DIR}/FleetCommands.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FleetRunner.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FleetUpdate.cpp
)
target_link_libraries(zqm_fleet_commands PUBLIC zqm_fleet zqm_manager_client zqm_platform)
