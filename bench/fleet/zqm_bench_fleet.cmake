# zqm-manager --fleet status over many real ZQM_Agents, all answering and
# with some silent: zqm_bench_fleet [--agents N] [--silent S] [--timeout
# SECONDS] [--rounds R].
add_executable(zqm_bench_fleet
  ${CMAKE_CURRENT_LIST_DIR}/FleetStatusBench.cpp
)
target_link_libraries(zqm_bench_fleet PRIVATE zqm_platform zqm_test_support)
add_dependencies(zqm_bench_fleet ZQM_Agent zqm-manager)
target_compile_definitions(zqm_bench_fleet PRIVATE
  ZQM_AGENT="$<TARGET_FILE:ZQM_Agent>" ZQM_MANAGER="$<TARGET_FILE:zqm-manager>")
