# Patch packages over the zip layer.
zqm_add_test(patcher_package_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/PatchPackageTest.cpp
  LIBS zqm_patcher_package zqm_patcher_test_zip)
