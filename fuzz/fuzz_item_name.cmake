# The patcher's zip item names.
zqm_add_fuzzer(item_name
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/item_name.cpp
  LIBS zqm_patcher_package)
