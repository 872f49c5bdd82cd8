# The patcher program in real processes. Every test here takes the
# machine-wide single-instance mutex, so they never run side by side. The
# program is built with Qt 6 Widgets, which the TSan build lacks.
if(TARGET Qt6::Widgets AND NOT ZQM_SANITIZE STREQUAL "thread")
  add_executable(patcher_program_test
    ${CMAKE_CURRENT_LIST_DIR}/PatcherProgramTest.cpp
  )
  target_link_libraries(patcher_program_test PRIVATE zqm_patcher_app zqm_patcher_test_zip
    GTest::gtest GTest::gtest_main)
  target_compile_definitions(patcher_program_test PRIVATE ZQM_PATCHER_PROGRAM="$<TARGET_FILE:ZQMServer_Patch>")
  add_dependencies(patcher_program_test ZQMServer_Patch)
  gtest_discover_tests(patcher_program_test
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT 300 RESOURCE_LOCK zqm_patcher_single_instance)
endif()
