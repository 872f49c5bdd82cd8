# Files on names as on disk, large-file streams and the stop signals. The
# stop-signal tests raise POSIX signals and write to a closed pipe: Linux
# only (on Windows the stop requests are console control events).
set(_stop_signal_tests ${CMAKE_CURRENT_LIST_DIR}/StopSignalsTest.cpp)
if(WIN32)
  set(_stop_signal_tests)
endif()
zqm_add_test(platform_native_files_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/NativeFilesTest.cpp
    ${_stop_signal_tests}
  LIBS zqm_platform)
