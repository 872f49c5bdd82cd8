# Tests of the game-server extension ExtServer.
#
# The portable logic is tested natively. libExtServer.so itself runs in a
# 32-bit stand-in host (ext_standin_host), under qemu-i386 where the kernel
# does not execute 32-bit programs; the native test program starts it and
# checks what the host's routines received.
set(_ext_tests ${CMAKE_CURRENT_LIST_DIR})
set(_ext_driver_native /usr/lib/${CMAKE_LIBRARY_ARCHITECTURE}/odbc/libsqlite3odbc.so)
set(_ext_driver_i386 /usr/lib/i386-linux-gnu/odbc/libsqlite3odbc.so)

zqm_add_test(ext_settings_test
    SOURCES ${_ext_tests}/ExtensionSettingsTest.cpp
    LIBS zqm_extension_core zqm_test_support)
if(TARGET ext_settings_test)
  target_compile_definitions(ext_settings_test PRIVATE
      ZQM_EXT_FIXTURES="${PROJECT_SOURCE_DIR}/tests/fixtures/extension")
endif()
zqm_add_test(ext_chat_test SOURCES ${_ext_tests}/ChatCommandTest.cpp LIBS zqm_extension_core)

# Test-only: lets SQLite take "select top N ..." (see SqliteTopShim.c).
add_library(ext_sqlite_top_shim MODULE ${_ext_tests}/support/SqliteTopShim.c)
target_link_libraries(ext_sqlite_top_shim PRIVATE ${CMAKE_DL_LIBS})

zqm_add_test(ext_namecolour_test
    SOURCES ${_ext_tests}/NameColourTest.cpp ${_ext_tests}/support/SqliteDatabase.cpp
    LIBS zqm_extension_core zqm_test_support ODBC::ODBC)
if(TARGET ext_namecolour_test)
  add_dependencies(ext_namecolour_test ext_sqlite_top_shim)
  target_compile_definitions(ext_namecolour_test PRIVATE
      ZQM_TOP_SHIM="$<TARGET_FILE:ext_sqlite_top_shim>"
      ZQM_SQLITE_ODBC_DRIVER="${_ext_driver_native}")
endif()

if(TARGET ExtServer)
  # The stand-in host: non-PIE, its routines and data word at the addresses
  # the extension knows.
  add_executable(ext_standin_host ${_ext_tests}/standin/StandinHost.cpp)
  # Sanitized like the library in the address build (see extension.cmake).
  set_target_properties(ext_standin_host PROPERTIES POSITION_INDEPENDENT_CODE OFF)
  if(NOT ZQM_SANITIZE STREQUAL "address")
    set_target_properties(ext_standin_host PROPERTIES ZQM_NO_SANITIZE ON)
  endif()
  target_compile_options(ext_standin_host PRIVATE -m32 -fno-pie)
  target_link_options(ext_standin_host PRIVATE -m32 -no-pie
      -Wl,-Ttext-segment=0x600000
      -Wl,--section-start=.zq_414cc0=0x414CC0
      -Wl,--section-start=.zq_419120=0x419120
      -Wl,--section-start=.zq_4ed0e0=0x4ED0E0
      -Wl,--section-start=.zq_4f6270=0x4F6270
      -Wl,--section-start=.zq_587960=0x587960)
  target_link_libraries(ext_standin_host PRIVATE Threads::Threads ${CMAKE_DL_LIBS})

  add_library(ext_sqlite_top_shim32 MODULE ${_ext_tests}/support/SqliteTopShim.c)
  set_target_properties(ext_sqlite_top_shim32 PROPERTIES ZQM_NO_SANITIZE ON)
  target_compile_options(ext_sqlite_top_shim32 PRIVATE -m32)
  target_link_options(ext_sqlite_top_shim32 PRIVATE -m32)
  target_link_libraries(ext_sqlite_top_shim32 PRIVATE ${CMAKE_DL_LIBS})

  # Does this machine execute 32-bit programs? If not, run them through
  # qemu-i386 (the host's emulator property says which).
  if(NOT DEFINED ZQM_EXT_RUNS_NATIVELY)
    file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/ext_m32_probe.c "int main(void) { return 0; }\n")
    try_run(_ext_probe_run _ext_probe_compiled ${CMAKE_CURRENT_BINARY_DIR}/ext_m32_probe
        ${CMAKE_CURRENT_BINARY_DIR}/ext_m32_probe.c
        COMPILE_DEFINITIONS -m32 LINK_OPTIONS -m32)
    if(_ext_probe_compiled AND "${_ext_probe_run}" STREQUAL "0")
      set(ZQM_EXT_RUNS_NATIVELY 1 CACHE INTERNAL "32-bit x86 programs run natively")
    else()
      set(ZQM_EXT_RUNS_NATIVELY 0 CACHE INTERNAL "32-bit x86 programs run natively")
    endif()
  endif()
  set(_ext_emulator "")
  if(NOT ZQM_EXT_RUNS_NATIVELY)
    find_program(ZQM_QEMU_I386 qemu-i386)
    if(ZQM_QEMU_I386)
      set(_ext_emulator ${ZQM_QEMU_I386})
      set_target_properties(ext_standin_host PROPERTIES CROSSCOMPILING_EMULATOR ${ZQM_QEMU_I386})
    else()
      message(STATUS "ExtServer tests: 32-bit programs do not run here and qemu-i386 is missing; "
                     "the stand-in host tests will be skipped")
    endif()
  endif()
  if(ZQM_EXT_RUNS_NATIVELY)
    message(STATUS "ExtServer tests: 32-bit programs run natively")
  elseif(_ext_emulator)
    message(STATUS "ExtServer tests: 32-bit programs run under ${_ext_emulator}")
  endif()

  zqm_add_test(ext_standin_host_test
      SOURCES ${_ext_tests}/StandinHostTest.cpp ${_ext_tests}/support/SqliteDatabase.cpp
      LIBS zqm_test_support ODBC::ODBC)
  if(TARGET ext_standin_host_test)
    add_dependencies(ext_standin_host_test ExtServer ext_standin_host ext_sqlite_top_shim32)
    target_compile_definitions(ext_standin_host_test PRIVATE
        ZQM_EXT_HOST="$<TARGET_FILE:ext_standin_host>"
        ZQM_EXT_LIBRARY="$<TARGET_FILE:ExtServer>"
        ZQM_EXT_TOP_SHIM32="$<TARGET_FILE:ext_sqlite_top_shim32>"
        ZQM_EXT_EMULATOR="$<TARGET_PROPERTY:ext_standin_host,CROSSCOMPILING_EMULATOR>"
        ZQM_EXT_RUNS_NATIVELY=${ZQM_EXT_RUNS_NATIVELY}
        ZQM_SQLITE_ODBC_DRIVER="${_ext_driver_native}"
        ZQM_SQLITE_ODBC_DRIVER_I386="${_ext_driver_i386}")
  endif()
endif()
