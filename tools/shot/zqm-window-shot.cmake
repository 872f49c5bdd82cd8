# zqm-window-shot: a PNG of the service window with real states (see
# tools/screenshot-window.sh). Built where the window is: with Qt 6 Widgets.
if(TARGET Qt6::Widgets)
  add_executable(zqm-window-shot
    ${CMAKE_CURRENT_LIST_DIR}/ServiceWindowShot.cpp
  )
  target_link_libraries(zqm-window-shot PRIVATE zqm_common zqm_agent_window zqm_ui)
endif()
