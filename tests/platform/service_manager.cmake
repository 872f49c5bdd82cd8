# The test service program and the local service manager's tests.
add_executable(zqm_test_service ${CMAKE_CURRENT_LIST_DIR}/service/TestService.cpp)
target_link_libraries(zqm_test_service PRIVATE zqm_service_status)

zqm_add_test(platform_service_manager_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/ServiceManagerTest.cpp
  LIBS zqm_platform zqm_test_support)
if(TARGET platform_service_manager_test)
  add_dependencies(platform_service_manager_test zqm_test_service)
  target_compile_definitions(platform_service_manager_test PRIVATE
    ZQM_TEST_SERVICE="$<TARGET_FILE:zqm_test_service>")
endif()

zqm_add_test(tools_zqm_sc_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/ZqmScTest.cpp
  LIBS zqm_platform zqm_test_support)
if(TARGET tools_zqm_sc_test)
  add_dependencies(tools_zqm_sc_test zqm-sc zqm_test_service)
  target_compile_definitions(tools_zqm_sc_test PRIVATE
    ZQM_SC="$<TARGET_FILE:zqm-sc>"
    ZQM_TEST_SERVICE="$<TARGET_FILE:zqm_test_service>")
endif()
