# The epoll-backed completion port over real loopback sockets.
# The Windows build has it once the network and service side is there
# (ZQM_WITH_NETWORK, cmake/ZqmWindows.cmake).
if(NOT ZQM_WITH_NETWORK)
  return()
endif()
zqm_add_test(platform_completion_port_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/CompletionPortTest.cpp
  LIBS zqm_platform
  TSAN)
