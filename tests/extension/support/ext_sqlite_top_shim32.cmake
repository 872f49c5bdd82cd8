# The "select top N" shim for the 32-bit stand-in host.
if(ZQM_HAVE_M32)
  add_library(ext_sqlite_top_shim32 MODULE
    ${CMAKE_CURRENT_LIST_DIR}/SqliteTopShim.c
  )
  set_target_properties(ext_sqlite_top_shim32 PROPERTIES ZQM_NO_SANITIZE ON)
  target_compile_options(ext_sqlite_top_shim32 PRIVATE -m32)
  target_link_options(ext_sqlite_top_shim32 PRIVATE -m32)
  target_link_libraries(ext_sqlite_top_shim32 PRIVATE ${CMAKE_DL_LIBS})
endif()
