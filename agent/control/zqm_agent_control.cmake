# Service control over the local service manager.
add_library(zqm_agent_control STATIC
  ${CMAKE_CURRENT_LIST_DIR}/SServiceControl.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ServiceControlClock.cpp
)
target_link_libraries(zqm_agent_control PUBLIC zqm_platform)
