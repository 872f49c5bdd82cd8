# Network engine benchmark: our engine and a standalone-Asio server of the
# same protocol, measured in one run (prints a table; not a test).
add_executable(zqm_net_bench
  ${CMAKE_CURRENT_LIST_DIR}/AppThreadAsioServer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/AsioServer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/BenchFrame.cpp
  ${CMAKE_CURRENT_LIST_DIR}/BenchOptions.cpp
  ${CMAKE_CURRENT_LIST_DIR}/EngineServer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FlushLatency.cpp
  ${CMAKE_CURRENT_LIST_DIR}/IdleMemory.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LoadClient.cpp
  ${CMAKE_CURRENT_LIST_DIR}/NetBench.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ThroughputRows.cpp
)
target_compile_definitions(zqm_net_bench PRIVATE ASIO_STANDALONE ASIO_NO_DEPRECATED)
target_link_libraries(zqm_net_bench PRIVATE zqm_common zqm_net)
