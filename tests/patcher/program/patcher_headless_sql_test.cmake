# The headless patcher applying files and SQL scripts of a package in a
# server folder made from examples/server. It takes the single-instance
# mutex as the other program tests do.
if(TARGET ZQMServer_Patch)
  zqm_add_test(patcher_headless_sql_test
    SOURCES
      ${CMAKE_CURRENT_LIST_DIR}/PatcherHeadlessSqlTest.cpp
    LIBS zqm_patcher_test_zip zqm_test_odbc_support zqm_dblist_maker
    LOCKS zqm_patcher_single_instance
    PROGRAMS ZQM_PATCHER_PROGRAM=ZQMServer_Patch
    DEFINES ZQM_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
endif()
