# The patcher window (Qt 6 Widgets; Qt is absent in the TSan build).
if(TARGET Qt6::Widgets)
  add_library(zqm_patcher_window STATIC
    ${CMAKE_CURRENT_LIST_DIR}/CAboutDlg.cpp
    ${CMAKE_CURRENT_LIST_DIR}/CPatchDlg.cpp
  )
  set_target_properties(zqm_patcher_window PROPERTIES AUTOMOC ON)
  target_link_libraries(zqm_patcher_window PUBLIC zqm_patcher_app zqm_ui Qt6::Widgets)
endif()
