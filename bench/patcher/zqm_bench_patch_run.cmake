# One package of many files applied by ZQMServer_Patch --headless beside
# "unzip -o" of the same archive: zqm_bench_patch_run [--files N] [--megabytes M]
# [--cpus N] [--patcher PROGRAM].
# The patcher program is built with Qt 6 Widgets.
if(TARGET Qt6::Widgets)
  add_executable(zqm_bench_patch_run
    ${CMAKE_CURRENT_LIST_DIR}/PatchRunVsUnzip.cpp
  )
  target_link_libraries(zqm_bench_patch_run PRIVATE zqm_common zqm_platform zqm_test_support)
  add_dependencies(zqm_bench_patch_run ZQMServer_Patch)
  target_compile_definitions(zqm_bench_patch_run PRIVATE ZQM_PATCHER_PROGRAM="$<TARGET_FILE:ZQMServer_Patch>")
endif()
