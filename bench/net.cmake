# Network engine benchmark: our engine and a standalone-Asio server of the
# same protocol, measured in one run (prints a table; not a test).
add_executable(zqm_net_bench
  ${CMAKE_CURRENT_SOURCE_DIR}/net/AppThreadAsioServer.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/net/AsioServer.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/net/BenchFrame.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/net/BenchOptions.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/net/EngineServer.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/net/FlushLatency.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/net/IdleMemory.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/net/LoadClient.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/net/NetBench.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/net/ThroughputRows.cpp)
target_compile_definitions(zqm_net_bench PRIVATE ASIO_STANDALONE ASIO_NO_DEPRECATED)
target_link_libraries(zqm_net_bench PRIVATE zqm_net)
