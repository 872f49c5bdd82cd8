# The patcher's zip layer (patch packages over minizip) and its patch-info
# configuration.
add_library(zqm_patcher_package STATIC
  ${CMAKE_CURRENT_LIST_DIR}/config/PackageCheck.cpp
  ${CMAKE_CURRENT_LIST_DIR}/config/PatchInfoConfig.cpp
  ${CMAKE_CURRENT_LIST_DIR}/config/PatchInfoDatabases.cpp
  ${CMAKE_CURRENT_LIST_DIR}/config/PatchInfoParser.cpp
  ${CMAKE_CURRENT_LIST_DIR}/config/Wildcard.cpp
  ${CMAKE_CURRENT_LIST_DIR}/zip/BufferedZipFile.cpp
  ${CMAKE_CURRENT_LIST_DIR}/zip/CentralDirectory.cpp
  ${CMAKE_CURRENT_LIST_DIR}/zip/ExtractionTemporaries.cpp
  ${CMAKE_CURRENT_LIST_DIR}/zip/ItemData.cpp
  ${CMAKE_CURRENT_LIST_DIR}/zip/ItemLayout.cpp
  ${CMAKE_CURRENT_LIST_DIR}/zip/MemoryItemLimit.cpp
  ${CMAKE_CURRENT_LIST_DIR}/zip/PackageItem.cpp
  ${CMAKE_CURRENT_LIST_DIR}/zip/PatchPackage.cpp
  ${CMAKE_CURRENT_LIST_DIR}/zip/ReadDirectoryCache.cpp
  ${CMAKE_CURRENT_LIST_DIR}/zip/UnzipBuffer.cpp
)
target_link_libraries(zqm_patcher_package
  PUBLIC zqm_patcher_log zqm_patcher_db
  PRIVATE PkgConfig::MINIZIP ZLIB::ZLIB)
