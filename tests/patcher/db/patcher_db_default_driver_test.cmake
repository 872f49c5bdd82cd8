# The embedded default: with ODBCSYSINI unset, the example's odbcinst.ini.
zqm_add_test(patcher_db_default_driver_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/DefaultDriverTest.cpp
  LIBS zqm_test_odbc_support
  DEFINES ZQM_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
