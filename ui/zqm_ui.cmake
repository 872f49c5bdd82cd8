# What the service window, the patcher window and the screenshot tools share:
# dialog units, the display check and the framed window screenshot (Qt 6 Widgets; Qt is absent
# in the TSan build).
if(TARGET Qt6::Widgets)
  add_library(zqm_ui STATIC
    ${CMAKE_CURRENT_LIST_DIR}/DialogUnits.cpp
    ${CMAKE_CURRENT_LIST_DIR}/DisplayCheck.cpp
    ${CMAKE_CURRENT_LIST_DIR}/FramedWindowShot.cpp
  )
  target_link_libraries(zqm_ui PUBLIC Qt6::Widgets)
endif()
