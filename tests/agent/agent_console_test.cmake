# The console channel across real processes. The game server's side runs in
# a C program built on the game-server library, or in the zqm-console tool.
zqm_add_test(agent_console_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/ConsoleChannelTest.cpp
  LIBS zqm_agent_console)
if(TARGET agent_console_test)
  add_dependencies(agent_console_test zqm_console_test_server zqm-console)
  target_compile_definitions(agent_console_test PRIVATE
    ZQM_CONSOLE_GAME_SERVER="$<TARGET_FILE:zqm_console_test_server>"
    ZQM_CONSOLE_TOOL="$<TARGET_FILE:zqm-console>")
endif()
