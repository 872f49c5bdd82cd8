# The patcher's base folder and its patch log (per-package log, history file,
# window pane, error count).
add_library(zqm_patcher_log STATIC
  ${CMAKE_CURRENT_LIST_DIR}/base/BaseFolder.cpp
  ${CMAKE_CURRENT_LIST_DIR}/log/PatchLog.cpp
  ${CMAKE_CURRENT_LIST_DIR}/log/PatchLogPane.cpp
  ${CMAKE_CURRENT_LIST_DIR}/log/SPatchLog.cpp
)
target_link_libraries(zqm_patcher_log PUBLIC zqm_common)
