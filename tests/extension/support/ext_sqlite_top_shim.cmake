# Test-only: lets SQLite take "select top N ..." (see SqliteTopShim.c).
add_library(ext_sqlite_top_shim MODULE
  ${CMAKE_CURRENT_LIST_DIR}/SqliteTopShim.c
)
target_link_libraries(ext_sqlite_top_shim PRIVATE ${CMAKE_DL_LIBS})
