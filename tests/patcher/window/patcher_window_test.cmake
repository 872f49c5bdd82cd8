# The patcher window under Qt Test (offscreen).
if(TARGET Qt6::Widgets AND TARGET Qt6::Test)
  add_executable(patcher_window_test
    ${CMAKE_CURRENT_LIST_DIR}/PatchWindowTest.cpp
  )
  target_link_libraries(patcher_window_test PRIVATE zqm_patcher_window zqm_patcher_test_zip Qt6::Test GTest::gtest)
  gtest_discover_tests(patcher_window_test
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT 300)
endif()
