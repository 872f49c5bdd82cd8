# The agent's configuration lists: service list, update and update-server
# lists, share list and install list.
add_library(zqm_agent_config STATIC
  ${CMAKE_CURRENT_LIST_DIR}/config/ConfigPaths.cpp
  ${CMAKE_CURRENT_LIST_DIR}/config/ConfigText.cpp
  ${CMAKE_CURRENT_LIST_DIR}/config/SServiceList.cpp
  ${CMAKE_CURRENT_LIST_DIR}/config/SUpdateList.cpp
  ${CMAKE_CURRENT_LIST_DIR}/config/SShareList.cpp
  ${CMAKE_CURRENT_LIST_DIR}/config/SInstallList.cpp)
target_link_libraries(zqm_agent_config PUBLIC zqm_agent_console zqm_common)
