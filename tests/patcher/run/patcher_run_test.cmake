# The patch run end to end in temporary base folders.
zqm_add_test(patcher_run_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/RunPatchTest.cpp
  LIBS zqm_test_sql_steps zqm_patcher_app zqm_patcher_test_zip)
