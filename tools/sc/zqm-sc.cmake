# zqm-sc: command-line view of the local service manager.
# The Windows build has it once the network and service side is there
# (ZQM_WITH_NETWORK, cmake/ZqmWindows.cmake).
if(NOT ZQM_WITH_NETWORK)
  return()
endif()
add_executable(zqm-sc
  ${CMAKE_CURRENT_LIST_DIR}/ZqmSc.cpp
)
target_link_libraries(zqm-sc PRIVATE zqm_common zqm_platform)
