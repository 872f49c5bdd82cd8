# The support library's own tests.
zqm_add_test(test_support_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/SupportTest.cpp
  LIBS zqm_test_support)
