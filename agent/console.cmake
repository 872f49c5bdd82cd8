# The console channel (both sides) and the C library that a game server links
# to answer console commands.
add_library(zqm_agent_console STATIC
  ${CMAKE_CURRENT_LIST_DIR}/console/SConsoleChannel.cpp)
target_link_libraries(zqm_agent_console PUBLIC zqm_common)

add_library(zqm_console_server SHARED
  ${CMAKE_CURRENT_LIST_DIR}/console/zqm_console_server.cpp)
target_link_libraries(zqm_console_server PRIVATE zqm_agent_console)
set_target_properties(zqm_console_server PROPERTIES
  C_VISIBILITY_PRESET hidden CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
target_compile_definitions(zqm_console_server PRIVATE ZQM_CONSOLE_SERVER_BUILD)
