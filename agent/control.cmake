# Service control over the local service manager.
add_library(zqm_agent_control STATIC
  ${CMAKE_CURRENT_LIST_DIR}/control/ServiceControlClock.cpp
  ${CMAKE_CURRENT_LIST_DIR}/control/SServiceControl.cpp)
target_link_libraries(zqm_agent_control PUBLIC zqm_platform)
