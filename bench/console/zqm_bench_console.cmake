# Round trip of a console command between two processes beside a raw futex
# ping-pong: zqm_bench_console [--rounds N] [--tool PATH | --no-tool].
add_executable(zqm_bench_console
  ${CMAKE_CURRENT_LIST_DIR}/ConsoleRoundTrip.cpp
)
target_link_libraries(zqm_bench_console PRIVATE zqm_common zqm_agent_console zqm_console_server zqm_test_support)
add_dependencies(zqm_bench_console zqm-console)
target_compile_definitions(zqm_bench_console PRIVATE ZQM_CONSOLE_TOOL="$<TARGET_FILE:zqm-console>")
