# The agent's window program (Qt 6 Widgets; Qt is absent in the TSan build).
if(TARGET Qt6::Widgets)
  add_executable(ZQ_MClient
    ${CMAKE_CURRENT_LIST_DIR}/AgentApp.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ZQ_MClient.cpp
  )
  target_link_libraries(ZQ_MClient PRIVATE
    zqm_agent_window zqm_agent_service zqm_agent_app zqm_agent_control zqm_common)
endif()
