# The C library that a game server links to answer console commands; it
# exports only its C interface.
add_library(zqm_console_server SHARED
  ${CMAKE_CURRENT_LIST_DIR}/zqm_console_server.cpp
)
target_link_libraries(zqm_console_server PRIVATE zqm_agent_console)
set_target_properties(zqm_console_server PROPERTIES
  C_VISIBILITY_PRESET hidden CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
target_compile_definitions(zqm_console_server PRIVATE ZQM_CONSOLE_SERVER_BUILD)
