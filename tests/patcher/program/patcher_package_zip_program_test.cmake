# The patcher program with packages from other zip writers and packages with
# lying directories. Like the other program tests, every test takes the
# single-instance mutex.
if(TARGET ZQMServer_Patch)
  zqm_add_test(patcher_package_zip_program_test
    SOURCES
      ${CMAKE_CURRENT_LIST_DIR}/PackageZipProgramTest.cpp
    LIBS zqm_patcher_test_zip
    LOCKS zqm_patcher_single_instance
    PROGRAMS ZQM_PATCHER_PROGRAM=ZQMServer_Patch)
endif()
