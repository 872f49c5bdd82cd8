# zqm-patch-window-shot: a PNG of the patcher window after a run (see
# tools/screenshot-patcher.sh). Built where the window is: with Qt 6 Widgets.
if(TARGET Qt6::Widgets)
  add_executable(zqm-patch-window-shot
    ${CMAKE_CURRENT_LIST_DIR}/PatchWindowShot.cpp
  )
  target_link_libraries(zqm-patch-window-shot PRIVATE zqm_common zqm_patcher_window zqm_ui)
endif()
