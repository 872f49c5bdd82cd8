# The test service program that the service manager's, service control's and
# the windows' tests start.
# Linux only: the local service manager's database, processes and signals;
# on Windows the service control manager is tested through the agent as a
# service (tests/win) and tests/platform/win.
if(WIN32)
  return()
endif()
add_executable(zqm_test_service
  ${CMAKE_CURRENT_LIST_DIR}/TestService.cpp
)
target_link_libraries(zqm_test_service PRIVATE zqm_service_status)
