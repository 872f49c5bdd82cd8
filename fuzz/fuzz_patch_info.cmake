# The patcher's patch-info grammar and wildcards.
zqm_add_fuzzer(patch_info
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/patch_info.cpp
  LIBS zqm_patcher_package)
