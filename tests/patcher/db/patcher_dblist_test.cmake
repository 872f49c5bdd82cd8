# The encrypted database list, read back from what zqm-dblist makes.
zqm_add_test(patcher_dblist_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/DatabaseListTest.cpp
  LIBS zqm_dblist_maker zqm_test_odbc_support)
if(TARGET patcher_dblist_test)
  target_compile_definitions(patcher_dblist_test PRIVATE ZQM_DBLIST_TOOL="$<TARGET_FILE:zqm-dblist>")
  add_dependencies(patcher_dblist_test zqm-dblist)
endif()
