# The patcher window and the program (Qt 6 Widgets; Qt is absent in the
# TSan build).
if(TARGET Qt6::Widgets)
  add_library(zqm_patcher_window STATIC
    ${CMAKE_CURRENT_LIST_DIR}/window/CPatchDlg.cpp
    ${CMAKE_CURRENT_LIST_DIR}/window/CAboutDlg.cpp)
  set_target_properties(zqm_patcher_window PROPERTIES AUTOMOC ON)
  target_link_libraries(zqm_patcher_window PUBLIC zqm_patcher_app zqm_ui Qt6::Widgets)

  add_executable(ZQMServer_Patch ${CMAKE_CURRENT_LIST_DIR}/program/ZQMServer_Patch.cpp)
  target_link_libraries(ZQMServer_Patch PRIVATE zqm_patcher_window)
endif()
