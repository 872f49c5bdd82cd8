# Named kernel objects across real processes: the helper is the other process.
zqm_add_test(platform_named_objects_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/NamedObjectsTest.cpp
  LIBS zqm_platform
  TSAN)
if(TARGET platform_named_objects_test)
  add_dependencies(platform_named_objects_test zqm_named_object_helper)
  target_compile_definitions(platform_named_objects_test PRIVATE
    ZQM_NAMED_OBJECT_HELPER="$<TARGET_FILE:zqm_named_object_helper>")
endif()
