# The epoll-backed completion port over real loopback sockets.
zqm_add_test(platform_completion_port_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/CompletionPortTest.cpp
  LIBS zqm_platform
  TSAN)
