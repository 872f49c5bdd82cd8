# The encrypted database list, read back from what zqm-dblist makes.
zqm_add_test(patcher_dblist_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/DatabaseListTest.cpp
  LIBS zqm_dblist_maker zqm_test_odbc_support
  PROGRAMS ZQM_DBLIST_TOOL=zqm-dblist)
