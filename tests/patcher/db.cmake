# Database access, the encrypted database list and the SQL script steps.
add_library(zqm_test_odbc_support STATIC ${CMAKE_CURRENT_LIST_DIR}/db/OdbcTestSupport.cpp)
target_link_libraries(zqm_test_odbc_support PUBLIC zqm_patcher_db zqm_test_support ODBC::ODBC)

zqm_add_test(patcher_db_sqlite_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/db/SDatabaseSqliteTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/db/ConnectionStringTest.cpp
  LIBS zqm_test_odbc_support)

zqm_add_test(patcher_dblist_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/db/DatabaseListTest.cpp
  LIBS zqm_dblist_maker zqm_test_odbc_support)
if(TARGET patcher_dblist_test)
  target_compile_definitions(patcher_dblist_test PRIVATE ZQM_DBLIST_TOOL="$<TARGET_FILE:zqm-dblist>")
  add_dependencies(patcher_dblist_test zqm-dblist)
endif()

zqm_add_test(patcher_sql_text_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/sql/SqlTextTest.cpp
  LIBS zqm_patcher_sql)

add_library(zqm_test_sql_steps STATIC ${CMAKE_CURRENT_LIST_DIR}/sql/SqlStepFixture.cpp)
target_link_libraries(zqm_test_sql_steps PUBLIC zqm_test_odbc_support zqm_patcher_sql GTest::gtest)

zqm_add_test(patcher_sql_sqlite_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/sql/PatchSqlSqliteTest.cpp
  LIBS zqm_test_sql_steps)

# PostgreSQL started by the test itself (initdb, pg_ctl) with psqlODBC; the
# SQL data bench starts its server the same way.
add_library(zqm_test_pg_server STATIC ${CMAKE_CURRENT_LIST_DIR}/db/PgServer.cpp)
target_link_libraries(zqm_test_pg_server PUBLIC zqm_test_odbc_support)

zqm_add_test(patcher_db_postgres_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/db/PostgresTest.cpp
  LIBS zqm_test_pg_server zqm_test_sql_steps zqm_dblist_maker)

zqm_add_test(patcher_db_default_driver_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/db/DefaultDriverTest.cpp
  LIBS zqm_test_odbc_support)
if(TARGET patcher_db_default_driver_test)
  target_compile_definitions(patcher_db_default_driver_test PRIVATE ZQM_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
endif()
