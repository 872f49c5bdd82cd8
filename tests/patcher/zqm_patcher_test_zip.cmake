# Real zip archives written with minizip's writer, and a temporary folder per
# test.
add_library(zqm_patcher_test_zip STATIC
  ${CMAKE_CURRENT_LIST_DIR}/ZipFixture.cpp
)
target_link_libraries(zqm_patcher_test_zip PUBLIC zqm_test_support GTest::gtest PkgConfig::MINIZIP ZLIB::ZLIB)
