# Database access and connection strings over the SQLite ODBC driver.
zqm_add_test(patcher_db_sqlite_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/ConnectionStringTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SDatabaseSqliteTest.cpp
  LIBS zqm_test_odbc_support)
