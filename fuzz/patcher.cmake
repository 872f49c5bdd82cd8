# The patcher: the patch-info grammar and wildcards, zip item names and the
# zip layer, the database list, and the SQL script readers.
zqm_add_fuzzer(patch_info SOURCES ${CMAKE_CURRENT_LIST_DIR}/patch_info.cpp LIBS zqm_patcher_package)
zqm_add_fuzzer(item_name SOURCES ${CMAKE_CURRENT_LIST_DIR}/item_name.cpp LIBS zqm_patcher_package)
zqm_add_fuzzer(zip_package SOURCES ${CMAKE_CURRENT_LIST_DIR}/zip_package.cpp LIBS zqm_patcher_package)
zqm_add_fuzzer(database_list SOURCES ${CMAKE_CURRENT_LIST_DIR}/database_list.cpp LIBS zqm_dblist_maker)
target_compile_definitions(fuzz_database_list PRIVATE
  ZQM_FUZZ_KEY_FILE="${CMAKE_CURRENT_LIST_DIR}/database_list/fuzz.key")
# The SQL steps run against a recording stand-in for SDatabase, so the
# readers are built here from their sources rather than from the library
# that brings the ODBC connection.
zqm_add_fuzzer(sql_text
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/sql_text.cpp
          ${CMAKE_CURRENT_LIST_DIR}/support/RecordingDatabase.cpp
          ${PROJECT_SOURCE_DIR}/patcher/sql/SqlText.cpp
          ${PROJECT_SOURCE_DIR}/patcher/sql/QueryToDB.cpp
          ${PROJECT_SOURCE_DIR}/patcher/db/DatabaseTable.cpp
  LIBS zqm_patcher_log)
