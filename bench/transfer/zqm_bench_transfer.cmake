# Update runs of ZQM_Agent beside rsync on loopback, and the agent's memory:
# zqm_bench_transfer [--big-mib N] [--files N] [--file-kib N] [--sessions N].
add_executable(zqm_bench_transfer
  ${CMAKE_CURRENT_LIST_DIR}/TransferBench.cpp
)
target_link_libraries(zqm_bench_transfer PRIVATE zqm_common zqm_agent_transfer zqm_platform zqm_test_support)
add_dependencies(zqm_bench_transfer ZQM_Agent)
target_compile_definitions(zqm_bench_transfer PRIVATE ZQM_AGENT_PROGRAM="$<TARGET_FILE:ZQM_Agent>")
