# libExtServer.so loaded into the 32-bit stand-in host: what the host's
# routines received.
if(ZQM_HAVE_M32)
  zqm_add_test(ext_standin_host_test
    SOURCES
      ${CMAKE_CURRENT_LIST_DIR}/StandinHostTest.cpp
      ${CMAKE_CURRENT_LIST_DIR}/support/SqliteDatabase.cpp
    LIBS zqm_test_support ODBC::ODBC
    PROGRAMS
      ZQM_EXT_HOST=ext_standin_host
      ZQM_EXT_LIBRARY=ExtServer
      ZQM_EXT_TOP_SHIM32=ext_sqlite_top_shim32
    DEFINES
      ZQM_EXT_EMULATOR="$<TARGET_PROPERTY:ext_standin_host,CROSSCOMPILING_EMULATOR>"
      ZQM_EXT_RUNS_NATIVELY=${ZQM_EXT_RUNS_NATIVELY}
      ZQM_SQLITE_ODBC_DRIVER="${ZQM_EXT_SQLITE_DRIVER}"
      ZQM_SQLITE_ODBC_DRIVER_I386="${ZQM_EXT_SQLITE_DRIVER_I386}")
endif()
