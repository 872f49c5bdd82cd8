# Every dependency is a Debian package installed by ./zqm setup; on Windows
# the libraries that have no mingw package come from the cache that
# cmake/win/build-deps.sh fills (cmake/ZqmWindowsDependencies.cmake).
set(THREADS_PREFER_PTHREAD_FLAG ON)
find_package(Threads REQUIRED)
if(WIN32)
  include(${CMAKE_CURRENT_LIST_DIR}/ZqmWindowsDependencies.cmake)
  return()
endif()
find_package(PkgConfig REQUIRED)
find_package(ZLIB REQUIRED)
pkg_check_modules(MINIZIP REQUIRED IMPORTED_TARGET minizip)
find_library(GMP_LIBRARY gmp REQUIRED)
find_path(GMP_INCLUDE_DIR gmp.h REQUIRED)
find_package(ODBC REQUIRED)
find_package(benchmark REQUIRED)
if(NOT ZQM_SANITIZE STREQUAL "thread")
  find_package(Qt6 REQUIRED COMPONENTS Widgets Test)
endif()
