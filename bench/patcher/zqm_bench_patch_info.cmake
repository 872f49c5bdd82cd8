# Patch-info configuration and zip layer at their capacities:
# zqm_bench_patch_info [benchmark options].
add_executable(zqm_bench_patch_info
  ${CMAKE_CURRENT_LIST_DIR}/PatchInfoBench.cpp
)
target_link_libraries(zqm_bench_patch_info PRIVATE zqm_common zqm_patcher_package benchmark::benchmark
  PkgConfig::MINIZIP ZLIB::ZLIB)
