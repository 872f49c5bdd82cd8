# Cross-compiles the kit as 64-bit Windows programs with Debian's mingw-w64
# (posix thread model, for std::thread and std::mutex). libgcc, libstdc++ and
# winpthread are linked statically, so the .exe files run without any DLL
# beside them. The tests run under Wine (cmake/ZqmWine.cmake).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)
set(ZQM_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${ZQM_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ZQM_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${ZQM_MINGW_TRIPLET}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${ZQM_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++ -static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++ -static")
