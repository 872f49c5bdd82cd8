# One refresh of the service window's eight settled rows:
# zqm_bench_service_window [--test-service PATH] [benchmark options].
if(TARGET Qt6::Widgets)
  add_executable(zqm_bench_service_window
    ${CMAKE_CURRENT_LIST_DIR}/ServiceWindowRefresh.cpp
  )
  target_link_libraries(zqm_bench_service_window PRIVATE zqm_common zqm_agent_window zqm_test_support benchmark::benchmark)
  add_dependencies(zqm_bench_service_window zqm_test_service)
  target_compile_definitions(zqm_bench_service_window PRIVATE
    ZQM_TEST_SERVICE="$<TARGET_FILE:zqm_test_service>")
endif()
