# The patcher program (Qt 6 Widgets; Qt is absent in the TSan build).
if(TARGET Qt6::Widgets)
  add_executable(ZQMServer_Patch
    ${CMAKE_CURRENT_LIST_DIR}/ZQMServer_Patch.cpp
  )
  target_link_libraries(ZQMServer_Patch PRIVATE zqm_patcher_window)
endif()
