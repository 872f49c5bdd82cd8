# Named kernel objects across real processes: the helper is the other process.
zqm_add_test(platform_named_objects_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/NamedObjectsTest.cpp
  LIBS zqm_platform zqm_test_support
  PROGRAMS ZQM_NAMED_OBJECT_HELPER=zqm_named_object_helper
  TSAN)
