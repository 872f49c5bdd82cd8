# A PostgreSQL server started by the test or bench itself (initdb, pg_ctl),
# reached through psqlODBC: the PostgreSQL tests and the SQL data bench.
add_library(zqm_test_pg_server STATIC
  ${CMAKE_CURRENT_LIST_DIR}/PgServer.cpp
)
target_link_libraries(zqm_test_pg_server PUBLIC zqm_test_odbc_support)
