# The service window (Qt 6 Widgets; Qt is absent in the TSan build).
if(TARGET Qt6::Widgets)
  add_library(zqm_agent_window STATIC
    ${CMAKE_CURRENT_LIST_DIR}/CDlgServiceAgent.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ServiceMessages.cpp
  )
  set_target_properties(zqm_agent_window PROPERTIES AUTOMOC ON)
  target_link_libraries(zqm_agent_window PUBLIC
    zqm_agent_control zqm_agent_catalogue zqm_platform zqm_ui Qt6::Widgets)
endif()
