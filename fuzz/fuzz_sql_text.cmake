# The patcher's SQL script readers. The SQL steps run against a recording
# stand-in for SDatabase, so the readers are built here from their sources
# rather than from the library that brings the ODBC connection.
zqm_add_fuzzer(sql_text
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/sql_text.cpp
    ${CMAKE_CURRENT_LIST_DIR}/support/RecordingDatabase.cpp
    ${PROJECT_SOURCE_DIR}/patcher/db/DatabaseTable.cpp
    ${PROJECT_SOURCE_DIR}/patcher/sql/QueryToDB.cpp
    ${PROJECT_SOURCE_DIR}/patcher/sql/SqlText.cpp
  LIBS zqm_patcher_log)
