# The log file, also from many threads under the thread sanitizer.
zqm_add_test(common_log_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/SLogTest.cpp
  LIBS zqm_common zqm_test_support
  TSAN)
