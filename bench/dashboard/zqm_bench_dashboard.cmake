# zqm-manager serve-ui holding many real ZQM_Agents: memory, CPU and the
# time from a state report to its event: zqm_bench_dashboard [--agents N]
# [--rounds R] [--idle SECONDS].
add_executable(zqm_bench_dashboard
  ${CMAKE_CURRENT_LIST_DIR}/DashboardBench.cpp
)
target_link_libraries(zqm_bench_dashboard PRIVATE zqm_manager_client zqm_platform zqm_test_support
  PkgConfig::HTTPLIB GTest::gtest)
add_dependencies(zqm_bench_dashboard ZQM_Agent zqm-manager zqm_test_service)
target_compile_definitions(zqm_bench_dashboard PRIVATE
  ZQM_AGENT_PROGRAM="$<TARGET_FILE:ZQM_Agent>" ZQM_MANAGER="$<TARGET_FILE:zqm-manager>"
  ZQM_TEST_SERVICE="$<TARGET_FILE:zqm_test_service>")
