# The patcher program (Qt 6 Widgets; Qt is absent in the TSan build). The
# Windows build has no Qt: there the program is headless only
# (ZQM_PATCHER_WINDOW unset) until its window is a Win32 dialog.
if(TARGET Qt6::Widgets)
  add_executable(ZQMServer_Patch
    ${CMAKE_CURRENT_LIST_DIR}/ZQMServer_Patch.cpp
  )
  target_link_libraries(ZQMServer_Patch PRIVATE zqm_patcher_window)
  target_compile_definitions(ZQMServer_Patch PRIVATE ZQM_PATCHER_WINDOW)
elseif(WIN32)
  add_executable(ZQMServer_Patch
    ${CMAKE_CURRENT_LIST_DIR}/ZQMServer_Patch.cpp
  )
  target_link_libraries(ZQMServer_Patch PRIVATE zqm_patcher_app)
endif()
