# The service window (Qt 6 Widgets; Qt is absent in the TSan build).
if(TARGET Qt6::Widgets)
  add_library(zqm_agent_window STATIC
    ${CMAKE_CURRENT_LIST_DIR}/window/CDlgServiceAgent.cpp
    ${CMAKE_CURRENT_LIST_DIR}/window/ServiceMessages.cpp)
  set_target_properties(zqm_agent_window PROPERTIES AUTOMOC ON)
  target_link_libraries(zqm_agent_window PUBLIC zqm_agent_control zqm_agent_catalogue zqm_platform zqm_ui Qt6::Widgets)
endif()

# The agent program.
if(TARGET Qt6::Widgets)
  add_executable(ZQ_MClient
    ${CMAKE_CURRENT_LIST_DIR}/program/AgentApp.cpp
    ${CMAKE_CURRENT_LIST_DIR}/program/ZQ_MClient.cpp)
  target_link_libraries(ZQ_MClient PRIVATE zqm_agent_window zqm_agent_service zqm_agent_app zqm_agent_control zqm_common)
endif()
