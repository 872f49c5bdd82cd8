# The name-colour round against a SQLite database over ODBC.
zqm_add_test(ext_namecolour_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/NameColourTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/support/SqliteDatabase.cpp
  LIBS zqm_extension_core zqm_test_support ODBC::ODBC
  PROGRAMS ZQM_TOP_SHIM=ext_sqlite_top_shim
  DEFINES ZQM_SQLITE_ODBC_DRIVER="${ZQM_EXT_SQLITE_DRIVER}")
