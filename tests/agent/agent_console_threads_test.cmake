# Both sides of the console channel on two threads of one process, also under
# the thread sanitizer.
zqm_add_test(agent_console_threads_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/ConsoleThreadsTest.cpp
  LIBS zqm_agent_console zqm_test_support
  TSAN)
