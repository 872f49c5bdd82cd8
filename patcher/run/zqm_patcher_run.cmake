# The patch run: the self step, the file step with the replacement
# convention, the restart command line and the run over the package list.
add_library(zqm_patcher_run STATIC
  ${CMAKE_CURRENT_LIST_DIR}/ItemMode.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PatchSteps.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ReplaceFile.cpp
  ${CMAKE_CURRENT_LIST_DIR}/RestartCommand.cpp
  ${CMAKE_CURRENT_LIST_DIR}/RunPatch.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SItemReader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TargetFolders.cpp
)
target_link_libraries(zqm_patcher_run PUBLIC zqm_patcher_sql zqm_patcher_package zqm_patcher_log zqm_platform)
