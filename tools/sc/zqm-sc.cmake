# zqm-sc: command-line view of the local service manager.
add_executable(zqm-sc
  ${CMAKE_CURRENT_LIST_DIR}/ZqmSc.cpp
)
target_link_libraries(zqm-sc PRIVATE zqm_common zqm_platform)
