# The fuzz tree: every library is compiled with libFuzzer's coverage
# instrumentation, ASan and UBSan, and only what the targets of fuzz/ link is
# built (the folders come in without their default targets). The targets
# themselves link libFuzzer's main; target zqm_fuzzers builds them all.
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  message(FATAL_ERROR "ZQM_FUZZ needs clang (configure with -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang)")
endif()
if(NOT ZQM_SANITIZE STREQUAL "")
  message(FATAL_ERROR "ZQM_FUZZ brings its own sanitizers; leave ZQM_SANITIZE empty")
endif()
foreach(flag -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined
             -fno-omit-frame-pointer)
  add_compile_options(${flag})
endforeach()
add_link_options(-fsanitize=address,undefined)
# The GCC builds keep warnings fatal; here clang's own extra warnings (an
# unused private field, say) stay visible without stopping the fuzz build.
add_compile_options(-Wno-error)
foreach(dir platform common ui net agent patcher extension tools)
  add_subdirectory(${dir} EXCLUDE_FROM_ALL)
endforeach()
add_subdirectory(fuzz)
