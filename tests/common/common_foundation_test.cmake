# Named-object helpers, working directory, packed file times and the file
# replacement convention; the named-object helper program is the other process.
zqm_add_test(common_foundation_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/GlobalObjectsTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/UpdateConventionTest.cpp
  LIBS zqm_common zqm_test_support
  PROGRAMS ZQM_NAMED_OBJECT_HELPER=zqm_named_object_helper)
