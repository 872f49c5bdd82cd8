# The patch run end to end in temporary base folders. Linux only: its
# packages are made by Info-ZIP's zip through a shell from files with POSIX
# permissions and links; on Windows the headless program test
# (tests/patcher/program/patcher_headless_sql_test.cmake) runs a patch.
if(WIN32)
  return()
endif()
zqm_add_test(patcher_run_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/RunPatchTest.cpp
  LIBS zqm_test_sql_steps zqm_patcher_app zqm_patcher_test_zip)
