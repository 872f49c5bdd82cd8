# The patcher's zip layer.
zqm_add_fuzzer(zip_package
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/zip_package.cpp
  LIBS zqm_patcher_package)
