# The patcher program with packages from other zip writers and packages with
# lying directories. Like the other program tests, every test takes the
# single-instance mutex.
if(TARGET Qt6::Widgets AND NOT ZQM_SANITIZE STREQUAL "thread")
  add_executable(patcher_package_zip_program_test
    ${CMAKE_CURRENT_LIST_DIR}/PackageZipProgramTest.cpp
  )
  target_link_libraries(patcher_package_zip_program_test PRIVATE zqm_patcher_test_zip
    GTest::gtest GTest::gtest_main)
  target_compile_definitions(patcher_package_zip_program_test PRIVATE
    ZQM_PATCHER_PROGRAM="$<TARGET_FILE:ZQMServer_Patch>")
  add_dependencies(patcher_package_zip_program_test ZQMServer_Patch)
  gtest_discover_tests(patcher_package_zip_program_test
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT 300 RESOURCE_LOCK zqm_patcher_single_instance)
endif()
