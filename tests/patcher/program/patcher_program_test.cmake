# The patcher program in real processes. Every test here takes the
# machine-wide single-instance mutex, so they never run side by side. The
# program is built wherever ZQMServer_Patch is (headless only on Windows).
if(TARGET ZQMServer_Patch)
  zqm_add_test(patcher_program_test
    SOURCES
      ${CMAKE_CURRENT_LIST_DIR}/PatcherProgramTest.cpp
    LIBS zqm_patcher_app zqm_patcher_test_zip
    LOCKS zqm_patcher_single_instance
    PROGRAMS ZQM_PATCHER_PROGRAM=ZQMServer_Patch)
endif()
