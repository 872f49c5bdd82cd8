# SQL script text: encodings and GO batches.
zqm_add_test(patcher_sql_text_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/SqlTextTest.cpp
  LIBS zqm_patcher_sql)
