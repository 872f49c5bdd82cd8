# Windows only: the service manager on the service control manager, with a
# service that lingers in START_PENDING.
if(NOT WIN32)
  return()
endif()
add_executable(zqm_slow_start_service ${CMAKE_CURRENT_LIST_DIR}/SlowStartService.cpp)
target_link_libraries(zqm_slow_start_service PRIVATE zqm_platform)
zqm_add_test(platform_service_control_manager_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/ServiceControlManagerTest.cpp
  LIBS zqm_platform
  PROGRAMS ZQM_SLOW_START_SERVICE=zqm_slow_start_service)
