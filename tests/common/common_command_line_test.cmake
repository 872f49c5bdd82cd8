# What every program of the kit answers alike on its command line (its
# version, a usage error in one line, a window program without a display),
# run against the built programs, and the words of the socket errors.
set(zqm_command_line_programs
  ZQM_AGENT=ZQM_Agent
  ZQM_MANAGER=zqm-manager
  ZQM_SC=zqm-sc
  ZQM_CONSOLE_TOOL=zqm-console
  ZQM_DBLIST=zqm-dblist)
# The benchmarks are built on Linux only.
if(NOT WIN32)
  list(APPEND zqm_command_line_programs
    ZQM_BENCH_AGENT=zqm_bench_agent
    ZQM_BENCH_CONSOLE=zqm_bench_console
    ZQM_BENCH_SQL_DATA=bench_patch_sql_data
    ZQM_BENCH_NET=zqm_net_bench
    ZQM_BENCH_TRANSFER=zqm_bench_transfer
    ZQM_BENCH_PATCH_INFO=zqm_bench_patch_info)
endif()
if(TARGET Qt6::Widgets)
  list(APPEND zqm_command_line_programs
    ZQM_MCLIENT=ZQ_MClient
    ZQM_PATCHER_PROGRAM=ZQMServer_Patch
    ZQM_WINDOW_SHOT=zqm-window-shot
    ZQM_PATCH_WINDOW_SHOT=zqm-patch-window-shot
    ZQM_BENCH_PATCH_RUN=zqm_bench_patch_run
    ZQM_BENCH_SERVICE_WINDOW=zqm_bench_service_window)
endif()
zqm_add_test(common_command_line_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/CommandLineTest.cpp
  LIBS zqm_common zqm_test_support
  LABELS integration
  PROGRAMS ${zqm_command_line_programs}
  DEFINES ZQM_KIT_VERSION="${PROJECT_VERSION}")
