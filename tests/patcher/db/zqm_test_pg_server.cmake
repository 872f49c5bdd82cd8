# A PostgreSQL server started by the test or bench itself (initdb, pg_ctl),
# reached through psqlODBC: the PostgreSQL tests and the SQL data bench.
# Linux only: the tests start a PostgreSQL server of their own, and the
# Wine test environment registers no psqlODBC driver.
if(WIN32)
  return()
endif()
add_library(zqm_test_pg_server STATIC
  ${CMAKE_CURRENT_LIST_DIR}/PgServer.cpp
)
target_link_libraries(zqm_test_pg_server PUBLIC zqm_test_odbc_support)
