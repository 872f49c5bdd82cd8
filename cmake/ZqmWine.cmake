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
set(CMAKE_CROSSCOMPILING_EMULATOR "${ZQM_WINE_RUN};${ZQM_WINE_PREFIX};${ZQM_WINE_TEMPLATE}")
