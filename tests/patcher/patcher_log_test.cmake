# The patch log: per-package log, history file, window pane, error count.
zqm_add_test(patcher_log_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/PatchLogTest.cpp
  LIBS zqm_patcher_log zqm_test_support)
