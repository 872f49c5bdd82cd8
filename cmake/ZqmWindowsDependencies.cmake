# The Windows build's libraries: zlib and ODBC (odbc32) from mingw-w64, and
# minizip, GMP and GoogleTest from the cache that cmake/win/build-deps.sh
# fills (ZQM_WIN_DEPS, default .cache/win-deps of the source tree). The
# imported targets carry the names the Linux build uses, so the fragments
# link the same names on both.
list(APPEND CMAKE_FIND_ROOT_PATH "${ZQM_WIN_DEPS_PREFIX}")
list(APPEND CMAKE_PREFIX_PATH "${ZQM_WIN_DEPS_PREFIX}")

# zlib statically, so that no zlib1.dll has to sit beside the programs.
find_library(ZQM_ZLIB_STATIC NAMES libz.a REQUIRED)
find_path(ZQM_ZLIB_INCLUDE zlib.h REQUIRED)
add_library(ZLIB::ZLIB STATIC IMPORTED)
set_target_properties(ZLIB::ZLIB PROPERTIES IMPORTED_LOCATION "${ZQM_ZLIB_STATIC}"
                                            INTERFACE_INCLUDE_DIRECTORIES "${ZQM_ZLIB_INCLUDE}")

add_library(PkgConfig::MINIZIP STATIC IMPORTED)
set_target_properties(PkgConfig::MINIZIP PROPERTIES
  IMPORTED_LOCATION "${ZQM_WIN_DEPS_PREFIX}/lib/libminizip.a"
  INTERFACE_INCLUDE_DIRECTORIES "${ZQM_WIN_DEPS_PREFIX}/include"
  INTERFACE_LINK_LIBRARIES ZLIB::ZLIB)

set(GMP_LIBRARY "${ZQM_WIN_DEPS_PREFIX}/lib/libgmp.a")
set(GMP_INCLUDE_DIR "${ZQM_WIN_DEPS_PREFIX}/include")

# odbc32 is the driver manager on Windows and under Wine.
add_library(ODBC::ODBC INTERFACE IMPORTED)
set_target_properties(ODBC::ODBC PROPERTIES INTERFACE_LINK_LIBRARIES odbc32)
