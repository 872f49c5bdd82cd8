# The patcher's encrypted database list, with a fixed key pair.
zqm_add_fuzzer(database_list
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/database_list.cpp
  LIBS zqm_dblist_maker)
target_compile_definitions(fuzz_database_list PRIVATE
  ZQM_FUZZ_KEY_FILE="${CMAKE_CURRENT_LIST_DIR}/database_list/fuzz.key")
