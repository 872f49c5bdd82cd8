# The local service manager against the test service.
zqm_add_test(platform_service_manager_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/ServiceManagerTest.cpp
  LIBS zqm_platform)
if(TARGET platform_service_manager_test)
  add_dependencies(platform_service_manager_test zqm_test_service)
  target_compile_definitions(platform_service_manager_test PRIVATE
    ZQM_TEST_SERVICE="$<TARGET_FILE:zqm_test_service>")
endif()
