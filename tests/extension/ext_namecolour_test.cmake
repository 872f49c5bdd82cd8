# The name-colour round against a SQLite database over ODBC.
zqm_add_test(ext_namecolour_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/NameColourTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/support/SqliteDatabase.cpp
    ${CMAKE_CURRENT_LIST_DIR}/support/TestFolder.cpp
  LIBS zqm_extension_core ODBC::ODBC)
if(TARGET ext_namecolour_test)
  add_dependencies(ext_namecolour_test ext_sqlite_top_shim)
  target_compile_definitions(ext_namecolour_test PRIVATE
    ZQM_TOP_SHIM="$<TARGET_FILE:ext_sqlite_top_shim>"
    ZQM_SQLITE_ODBC_DRIVER="${ZQM_EXT_SQLITE_DRIVER}")
endif()
