# The guards in front of every loop over a package's items: counts, sizes,
# names and leftovers of an interrupted extraction.
zqm_add_test(patcher_package_guard_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/PackageGuardTest.cpp
  LIBS zqm_patcher_package zqm_patcher_test_zip)
