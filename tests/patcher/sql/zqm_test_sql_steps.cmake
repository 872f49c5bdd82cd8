# Shared set-up of the SQL step tests (folder, packages, table, log pane).
add_library(zqm_test_sql_steps STATIC
  ${CMAKE_CURRENT_LIST_DIR}/SqlStepFixture.cpp
)
target_link_libraries(zqm_test_sql_steps PUBLIC zqm_test_odbc_support zqm_patcher_sql zqm_patcher_test_zip GTest::gtest)
