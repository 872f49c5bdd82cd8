# The console channel across real processes. The game server's side runs in
# a C program built on the game-server library, or in the zqm-console tool.
zqm_add_test(agent_console_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/ConsoleChannelTest.cpp
  LIBS zqm_agent_console zqm_test_support
  PROGRAMS
    ZQM_CONSOLE_GAME_SERVER=zqm_console_test_server
    ZQM_CONSOLE_TOOL=zqm-console)
