# PatchSqlData of a 10,000-line INSERT script into PostgreSQL beside
# "psql -1 -f" of the same statements.
add_executable(bench_patch_sql_data
  ${CMAKE_CURRENT_LIST_DIR}/PatchSqlDataBench.cpp
)
target_link_libraries(bench_patch_sql_data PRIVATE zqm_common zqm_patcher_sql zqm_test_pg_server)
