# zqm-console: serve a game server's console channel, or send it one command.
add_executable(zqm-console
  ${CMAKE_CURRENT_LIST_DIR}/ZqmConsoleMain.cpp
)
target_link_libraries(zqm-console PRIVATE zqm_common zqm_agent_console)
