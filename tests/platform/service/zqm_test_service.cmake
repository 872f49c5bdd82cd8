# The test service program that the service manager's, service control's and
# the windows' tests start.
add_executable(zqm_test_service
  ${CMAKE_CURRENT_LIST_DIR}/TestService.cpp
)
target_link_libraries(zqm_test_service PRIVATE zqm_service_status)
