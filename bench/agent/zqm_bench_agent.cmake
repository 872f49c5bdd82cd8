# Management round trips through a real ZQM_Agent beside a TCP echo and a
# futex round trip, and many managers at once: zqm_bench_agent [--rounds N]
# [--managers M].
add_executable(zqm_bench_agent
  ${CMAKE_CURRENT_LIST_DIR}/ManagementRoundTrip.cpp
)
target_link_libraries(zqm_bench_agent PRIVATE zqm_common zqm_manager_client zqm_agent_protocol zqm_platform zqm_test_support)
add_dependencies(zqm_bench_agent ZQM_Agent zqm-console)
target_compile_definitions(zqm_bench_agent PRIVATE
  ZQM_AGENT="$<TARGET_FILE:ZQM_Agent>" ZQM_CONSOLE_TOOL="$<TARGET_FILE:zqm-console>")
