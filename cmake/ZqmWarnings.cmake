# Warnings are on and fatal for our own code; third-party headers come in as
# system includes and are not affected.
add_compile_options(-Wall -Wextra -Werror -Wno-missing-field-initializers)
# GCC 12's flow analysis sees the sanitizers' instrumentation and reports
# uninitialised values and overlapping copies inside the standard library
# (std::regex, std::string) that do not exist; the plain build keeps them.
if(NOT ZQM_SANITIZE STREQUAL "")
  add_compile_options(-Wno-maybe-uninitialized -Wno-restrict -Wno-stringop-overflow -Wno-array-bounds)
endif()
