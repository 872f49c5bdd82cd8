add_library(zqm_patcher_test_zip STATIC ${CMAKE_CURRENT_LIST_DIR}/ZipFixture.cpp)
target_link_libraries(zqm_patcher_test_zip PUBLIC zqm_test_support GTest::gtest PkgConfig::MINIZIP ZLIB::ZLIB)

zqm_add_test(patcher_package_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/PatchPackageTest.cpp
  LIBS zqm_patcher_package zqm_patcher_test_zip)

zqm_add_test(patcher_config_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/PatchInfoConfigTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/PackageCheckTest.cpp
  LIBS zqm_patcher_package zqm_patcher_test_zip)

zqm_add_test(patcher_package_guard_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/PackageGuardTest.cpp
  LIBS zqm_patcher_package zqm_patcher_test_zip)
