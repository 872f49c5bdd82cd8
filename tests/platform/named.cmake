# Named kernel objects across real processes: the helper is the other process.
add_executable(zqm_named_object_helper ${CMAKE_CURRENT_LIST_DIR}/NamedObjectHelper.cpp)
target_link_libraries(zqm_named_object_helper PRIVATE zqm_platform)
zqm_add_test(platform_named_objects_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/NamedObjectsTest.cpp
  LIBS zqm_platform zqm_test_support TSAN)
if(TARGET platform_named_objects_test)
  add_dependencies(platform_named_objects_test zqm_named_object_helper)
  target_compile_definitions(platform_named_objects_test PRIVATE
    ZQM_NAMED_OBJECT_HELPER="$<TARGET_FILE:zqm_named_object_helper>")
endif()
