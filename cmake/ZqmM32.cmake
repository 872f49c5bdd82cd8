# The 32-bit x86 tool chain that builds the game-server extension
# (ZQM_HAVE_M32), and how the test tree runs its 32-bit programs: natively
# (ZQM_EXT_RUNS_NATIVELY) or under the emulator in ZQM_M32_EMULATOR.
include(CheckCSourceCompiles)

# A 32-bit x86 tool chain (gcc-multilib) is needed for the library itself.
set(CMAKE_REQUIRED_FLAGS -m32)
set(CMAKE_REQUIRED_LINK_OPTIONS -m32)
check_c_source_compiles("int main(void) { return sizeof(void*) == 4 ? 0 : 1; }" ZQM_HAVE_M32)
unset(CMAKE_REQUIRED_FLAGS)
unset(CMAKE_REQUIRED_LINK_OPTIONS)
if(NOT ZQM_HAVE_M32)
  message(STATUS "ExtServer: no 32-bit x86 tool chain (gcc-multilib); the library is not built")
endif()

# Does this machine execute 32-bit programs? If not, the tests run them
# through qemu-i386. The fuzz tree runs none.
set(ZQM_M32_EMULATOR "")
if(ZQM_HAVE_M32 AND NOT ZQM_FUZZ)
  if(NOT DEFINED ZQM_EXT_RUNS_NATIVELY)
    file(WRITE ${CMAKE_BINARY_DIR}/ext_m32_probe.c "int main(void) { return 0; }\n")
    try_run(_ext_probe_run _ext_probe_compiled ${CMAKE_BINARY_DIR}/ext_m32_probe
        ${CMAKE_BINARY_DIR}/ext_m32_probe.c
        COMPILE_DEFINITIONS -m32 LINK_OPTIONS -m32)
    if(_ext_probe_compiled AND "${_ext_probe_run}" STREQUAL "0")
      set(ZQM_EXT_RUNS_NATIVELY 1 CACHE INTERNAL "32-bit x86 programs run natively")
    else()
      set(ZQM_EXT_RUNS_NATIVELY 0 CACHE INTERNAL "32-bit x86 programs run natively")
    endif()
  endif()
  if(NOT ZQM_EXT_RUNS_NATIVELY)
    find_program(ZQM_QEMU_I386 qemu-i386)
    if(ZQM_QEMU_I386)
      set(ZQM_M32_EMULATOR ${ZQM_QEMU_I386})
    else()
      message(STATUS "ExtServer tests: 32-bit programs do not run here and qemu-i386 is missing; "
                     "the stand-in host tests will be skipped")
    endif()
  endif()
  if(ZQM_EXT_RUNS_NATIVELY)
    message(STATUS "ExtServer tests: 32-bit programs run natively")
  elseif(ZQM_M32_EMULATOR)
    message(STATUS "ExtServer tests: 32-bit programs run under ${ZQM_M32_EMULATOR}")
  endif()
endif()
