# The patcher's start-up (keyword rule, single instance, session set-up),
# its package list and the headless mode.
add_library(zqm_patcher_app STATIC
  ${CMAKE_CURRENT_LIST_DIR}/HeadlessRun.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PackageList.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PatcherStartup.cpp
)
target_link_libraries(zqm_patcher_app PUBLIC zqm_patcher_run zqm_patcher_db zqm_common)
