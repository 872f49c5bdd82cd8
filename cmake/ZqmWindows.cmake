# The Windows build (a mingw-w64 toolchain file, cmake/toolchain-mingw-*.cmake).
#
# ZQM_WIN_NETWORK: the switch that keeps the network and service side out
# of the Windows build until its files are there (the completion port,
# sockets, the service manager and a service's status in platform/src/win/).
# While it is OFF, zqm_platform is built without them, and the folders and
# fragments that need them (the engine, the agent, zqm-manager, zqm-sc and
# their tests) test ZQM_WITH_NETWORK and stay out. The network work adds its
# files and removes this switch.
option(ZQM_WIN_NETWORK "Windows build: the completion port, sockets and the service manager are there" ON)
# The mingw builds of minizip, GMP and GoogleTest (cmake/win/build-deps.sh;
# the libraries are found in cmake/ZqmWindowsDependencies.cmake).
set(ZQM_WIN_DEPS "${PROJECT_SOURCE_DIR}/.cache/win-deps" CACHE PATH
    "Cache of the mingw builds of minizip, GMP and GoogleTest (cmake/win/build-deps.sh)")
set(ZQM_WIN_DEPS_PREFIX "${ZQM_WIN_DEPS}/${ZQM_MINGW_TRIPLET}")
if(NOT EXISTS "${ZQM_WIN_DEPS_PREFIX}/stamp")
  message(FATAL_ERROR "No mingw libraries in ${ZQM_WIN_DEPS_PREFIX}: run cmake/win/build-deps.sh "
                      "(./zqm setup runs it)")
endif()
# mingw's own printf family, with the C99 formats (%zu, %lld) that the kit's
# texts use; msvcrt's lacks them. GCC checks a printf-like function against
# msvcrt's formats on this target whatever the library is, so the format
# checks are left to the Linux build.
add_compile_definitions(__USE_MINGW_ANSI_STDIO=1)
add_compile_options(-Wno-format)
# Programs and DLLs together in one folder, where Windows looks for the
# DLLs a program loads.
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
include(${CMAKE_CURRENT_LIST_DIR}/ZqmWine.cmake)
