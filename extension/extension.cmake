# ExtServer: the game-server extension, a 32-bit x86 shared library
# (libExtServer.so) loaded into a 32-bit host. Its portable logic (settings,
# chat command, name-colour round, database helper) is also built natively
# as zqm_extension_core for the unit tests.
include(CheckCSourceCompiles)

set(ZQM_EXT_PORTABLE_SOURCES
    ${PROJECT_SOURCE_DIR}/common/text/ProfileFile.cpp
    ${CMAKE_CURRENT_LIST_DIR}/settings/ExtensionSettings.cpp
    ${CMAKE_CURRENT_LIST_DIR}/settings/ExtensionTimings.cpp
    ${CMAKE_CURRENT_LIST_DIR}/chat/ChatCommand.cpp
    ${CMAKE_CURRENT_LIST_DIR}/namecolour/NameColourRound.cpp
    ${CMAKE_CURRENT_LIST_DIR}/db/OdbcApi.cpp
    ${CMAKE_CURRENT_LIST_DIR}/db/SAdoQuery.cpp)

add_library(zqm_extension_core STATIC ${ZQM_EXT_PORTABLE_SOURCES})
target_include_directories(zqm_extension_core SYSTEM PUBLIC ${ODBC_INCLUDE_DIRS})
target_link_libraries(zqm_extension_core PUBLIC zqm_platform ${CMAKE_DL_LIBS})

# A 32-bit x86 tool chain (gcc-multilib) is needed for the library itself.
set(CMAKE_REQUIRED_FLAGS -m32)
set(CMAKE_REQUIRED_LINK_OPTIONS -m32)
check_c_source_compiles("int main(void) { return sizeof(void*) == 4 ? 0 : 1; }" ZQM_HAVE_M32)
unset(CMAKE_REQUIRED_FLAGS)
unset(CMAKE_REQUIRED_LINK_OPTIONS)

if(ZQM_HAVE_M32)
  add_library(ExtServer SHARED
      ${ZQM_EXT_PORTABLE_SOURCES}
      ${CMAKE_CURRENT_LIST_DIR}/ExtensionMain.cpp
      ${CMAKE_CURRENT_LIST_DIR}/LibraryEntry.cpp
      ${CMAKE_CURRENT_LIST_DIR}/hook/ChatHook.cpp
      ${CMAKE_CURRENT_LIST_DIR}/host/FixedAddressHost.cpp
      ${CMAKE_CURRENT_LIST_DIR}/log/ExtensionLog.cpp
      ${PROJECT_SOURCE_DIR}/platform/src/posix/Time.cpp
      ${PROJECT_SOURCE_DIR}/platform/src/posix/SharedLibrary.cpp
      ${PROJECT_SOURCE_DIR}/platform/src/posix/CodeMemory.cpp)
  target_include_directories(ExtServer SYSTEM PRIVATE ${ODBC_INCLUDE_DIRS})
  # unixODBC's headers size SQLLEN from SIZEOF_LONG_INT.
  target_compile_definitions(ExtServer PRIVATE SIZEOF_LONG_INT=4)
  # The library exports nothing: everything starts from its load notification.
  target_compile_options(ExtServer PRIVATE -m32 -fvisibility=hidden -fvisibility-inlines-hidden)
  target_link_options(ExtServer PRIVATE -m32 -Wl,--no-undefined)
  target_link_libraries(ExtServer PRIVATE Threads::Threads ${CMAKE_DL_LIBS})
  # ASan+UBSan have 32-bit runtimes (and run under qemu-i386 with leak
  # detection off); TSan has none, so only the address build sanitizes it.
  if(NOT ZQM_SANITIZE STREQUAL "address")
    set_target_properties(ExtServer PROPERTIES ZQM_NO_SANITIZE ON)
  endif()
else()
  message(STATUS "ExtServer: no 32-bit x86 tool chain (gcc-multilib); the library is not built")
endif()
