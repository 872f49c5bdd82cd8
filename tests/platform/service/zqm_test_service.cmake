# The test service program that the service manager's, service control's and
# the windows' tests start.
# The Windows build has it once the network and service side is there
# (ZQM_WITH_NETWORK, cmake/ZqmWindows.cmake).
if(NOT ZQM_WITH_NETWORK)
  return()
endif()
add_executable(zqm_test_service
  ${CMAKE_CURRENT_LIST_DIR}/TestService.cpp
)
target_link_libraries(zqm_test_service PRIVATE zqm_service_status)
