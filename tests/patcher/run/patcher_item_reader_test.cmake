# The file step's item reader (its own thread) on real zip archives.
zqm_add_test(patcher_item_reader_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/ItemReaderTest.cpp
  LIBS zqm_patcher_run zqm_patcher_test_zip
  TSAN)
