# The 32-bit x86 tool chain that builds the game-server extension
# (ZQM_HAVE_M32).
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

