# The agent's configuration lists: service list, update and update-server
# lists, share list and install list.
add_library(zqm_agent_config STATIC
  ${CMAKE_CURRENT_LIST_DIR}/ConfigPaths.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ConfigText.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SInstallList.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SServiceList.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SShareList.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SUpdateList.cpp
)
target_link_libraries(zqm_agent_config PUBLIC zqm_agent_console zqm_common)
