# The stand-in host: non-PIE, its routines and data word at the addresses
# the extension knows. Run under ZQM_M32_EMULATOR where there is one.
if(ZQM_HAVE_M32)
  add_executable(ext_standin_host
    ${CMAKE_CURRENT_LIST_DIR}/StandinHost.cpp
  )
  # Sanitized like the library in the address build (see ExtServer.cmake).
  set_target_properties(ext_standin_host PROPERTIES POSITION_INDEPENDENT_CODE OFF)
  if(NOT ZQM_SANITIZE STREQUAL "address")
    set_target_properties(ext_standin_host PROPERTIES ZQM_NO_SANITIZE ON)
  endif()
  target_compile_options(ext_standin_host PRIVATE -m32 -fno-pie)
  target_link_options(ext_standin_host PRIVATE -m32 -no-pie
    -Wl,-Ttext-segment=0x600000
    -Wl,--section-start=.zq_414cc0=0x414CC0
    -Wl,--section-start=.zq_419120=0x419120
    -Wl,--section-start=.zq_4ed0e0=0x4ED0E0
    -Wl,--section-start=.zq_4f6270=0x4F6270
    -Wl,--section-start=.zq_587960=0x587960)
  target_link_libraries(ext_standin_host PRIVATE Threads::Threads ${CMAKE_DL_LIBS})
  if(ZQM_M32_EMULATOR)
    set_target_properties(ext_standin_host PROPERTIES CROSSCOMPILING_EMULATOR ${ZQM_M32_EMULATOR})
  endif()
endif()
