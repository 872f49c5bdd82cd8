# The support library's own tests.
if(WIN32)
  return()  # its children are /bin/sh scripts
endif()
zqm_add_test(test_support_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/SupportTest.cpp
  LIBS zqm_test_support)
