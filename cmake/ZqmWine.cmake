# How the Windows build's tests run: under Wine, through
# cmake/win/wine-run.sh as CMAKE_CROSSCOMPILING_EMULATOR, so CTest and
# gtest_discover_tests work as in the Linux build. Each tree has its own
# Wine prefix (ZQM_WINE_PREFIX), made on first use as a copy of a template
# made once per machine (ZQM_WINE_TEMPLATE). Every test requires the fixture
# wine_session: its set-up starts a keeper program that holds the Wine
# session open for the whole run, its clean-up ends the session.
find_program(ZQM_WINE wine)
if(NOT ZQM_WINE)
  message(FATAL_ERROR "The Windows build runs its tests under Wine, which is missing (./zqm setup)")
endif()
set(ZQM_WINE_PREFIX "${CMAKE_BINARY_DIR}/wineprefix" CACHE PATH "Wine prefix of this build tree's tests")
set(ZQM_WINE_TEMPLATE "${PROJECT_SOURCE_DIR}/.cache/wine-prefix-template" CACHE PATH
    "A ready Wine prefix that each tree's prefix is copied from")
set(ZQM_WINE_RUN "${PROJECT_SOURCE_DIR}/cmake/win/wine-run.sh")

# ODBC under Wine 8: odbc32 hands every call to unixODBC in the same
# process, which reads its driver list from the Unix environment the
# process started with (what a Windows program sets in its own environment
# does not reach it). The tests' "SQL Server" driver, the SQLite ODBC driver
# of the tree's architecture, is therefore registered here, outside the
# programs, in an odbcinst.ini of the tree.
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(ZQM_WINE_SQLITE_ODBC /usr/lib/i386-linux-gnu/odbc/libsqlite3odbc.so)
else()
  set(ZQM_WINE_SQLITE_ODBC /usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so)
endif()
set(ZQM_WINE_ODBC_FOLDER "${CMAKE_BINARY_DIR}/wine-odbc")
file(WRITE "${ZQM_WINE_ODBC_FOLDER}/odbcinst.ini"
     "[SQL Server]\nDescription=SQLite ODBC driver for the tests under Wine\nDriver=${ZQM_WINE_SQLITE_ODBC}\n")
set(CMAKE_CROSSCOMPILING_EMULATOR
    env "ODBCSYSINI=${ZQM_WINE_ODBC_FOLDER}" "ODBCINSTINI=odbcinst.ini"
    "${ZQM_WINE_RUN}" "${ZQM_WINE_PREFIX}" "${ZQM_WINE_TEMPLATE}")
