# zqm-patch-window-shot: a PNG of the patcher window after a run (see
# tools/screenshot-patcher.sh).
if(TARGET zqm_patcher_window)
  add_executable(zqm-patch-window-shot ${CMAKE_CURRENT_LIST_DIR}/shot/PatchWindowShot.cpp)
  target_link_libraries(zqm-patch-window-shot PRIVATE zqm_patcher_window zqm_ui)
endif()
