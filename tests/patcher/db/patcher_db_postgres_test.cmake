# PostgreSQL started by the test itself (initdb, pg_ctl) with psqlODBC.
# Linux only: the tests start a PostgreSQL server of their own, and the
# Wine test environment registers no psqlODBC driver.
if(WIN32)
  return()
endif()
zqm_add_test(patcher_db_postgres_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/PostgresTest.cpp
  LIBS zqm_test_pg_server zqm_test_sql_steps zqm_dblist_maker)
