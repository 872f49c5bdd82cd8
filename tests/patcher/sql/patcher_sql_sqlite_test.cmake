# The SQL script steps against SQLite databases.
zqm_add_test(patcher_sql_sqlite_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/PatchSqlSqliteTest.cpp
  LIBS zqm_test_sql_steps)
