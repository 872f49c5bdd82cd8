# libExtServer.so, 32-bit x86: the portable logic of zqm_extension_core, the
# load entry, the chat hook and the host's fixed addresses, and the few
# platform sources it needs. It needs a 32-bit x86 tool chain (gcc-multilib,
# found by cmake/ZqmM32.cmake).
if(ZQM_HAVE_M32)
  add_library(ExtServer SHARED
    ${CMAKE_CURRENT_LIST_DIR}/ExtensionMain.cpp
    ${CMAKE_CURRENT_LIST_DIR}/LibraryEntry.cpp
    ${CMAKE_CURRENT_LIST_DIR}/chat/ChatCommand.cpp
    ${CMAKE_CURRENT_LIST_DIR}/db/OdbcApi.cpp
    ${CMAKE_CURRENT_LIST_DIR}/db/SAdoQuery.cpp
    ${CMAKE_CURRENT_LIST_DIR}/hook/ChatHook.cpp
    ${CMAKE_CURRENT_LIST_DIR}/host/FixedAddressHost.cpp
    ${CMAKE_CURRENT_LIST_DIR}/log/ExtensionLog.cpp
    ${CMAKE_CURRENT_LIST_DIR}/namecolour/NameColourRound.cpp
    ${CMAKE_CURRENT_LIST_DIR}/settings/ExtensionSettings.cpp
    ${CMAKE_CURRENT_LIST_DIR}/settings/ExtensionTimings.cpp
    ${PROJECT_SOURCE_DIR}/common/text/ProfileFile.cpp
    ${PROJECT_SOURCE_DIR}/platform/src/posix/CodeMemory.cpp
    ${PROJECT_SOURCE_DIR}/platform/src/posix/SharedLibrary.cpp
    ${PROJECT_SOURCE_DIR}/platform/src/posix/Time.cpp
    ${PROJECT_SOURCE_DIR}/platform/src/shared/OwnMemory.cpp
  )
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
endif()
