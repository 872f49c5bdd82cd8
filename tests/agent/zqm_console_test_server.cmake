# A game server's side of the console channel: a C program on the game-server
# library.
add_executable(zqm_console_test_server
  ${CMAKE_CURRENT_LIST_DIR}/ConsoleGameServer.c
)
target_link_libraries(zqm_console_test_server PRIVATE zqm_console_server)
