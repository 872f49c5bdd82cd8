# The console channel across real processes. The game server's side runs in
# a C program built on the game-server library, or in the zqm-console tool.
add_executable(zqm_console_test_server ${CMAKE_CURRENT_LIST_DIR}/ConsoleGameServer.c)
target_link_libraries(zqm_console_test_server PRIVATE zqm_console_server)
zqm_add_test(agent_console_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/ConsoleChannelTest.cpp
  LIBS zqm_agent_console zqm_test_support)
if(TARGET agent_console_test)
  add_dependencies(agent_console_test zqm_console_test_server zqm-console)
  target_compile_definitions(agent_console_test PRIVATE
    ZQM_CONSOLE_GAME_SERVER="$<TARGET_FILE:zqm_console_test_server>"
    ZQM_CONSOLE_TOOL="$<TARGET_FILE:zqm-console>")
endif()

# Both sides on two threads of one process, also under the thread sanitizer.
zqm_add_test(agent_console_threads_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/ConsoleThreadsTest.cpp
  LIBS zqm_agent_console zqm_test_support TSAN)
