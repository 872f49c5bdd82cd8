# The patch-info configuration and the package check.
zqm_add_test(patcher_config_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/PackageCheckTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PatchInfoConfigTest.cpp
  LIBS zqm_patcher_package zqm_patcher_test_zip)
