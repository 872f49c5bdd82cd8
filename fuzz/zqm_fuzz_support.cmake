# The checks every fuzz target reports a broken property through.
add_library(zqm_fuzz_support STATIC
  ${CMAKE_CURRENT_LIST_DIR}/FuzzCheck.cpp
)
