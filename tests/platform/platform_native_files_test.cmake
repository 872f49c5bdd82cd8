# Files on names as on disk, large-file streams and the stop signals.
zqm_add_test(platform_native_files_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/NativeFilesTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/StopSignalsTest.cpp
  LIBS zqm_platform)
