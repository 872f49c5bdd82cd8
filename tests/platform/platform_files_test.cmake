# Paths, files, processes and the error table of the platform layer.
zqm_add_test(platform_files_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/CapturedProcessTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/FilesTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PathTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ProcessTest.cpp
  LIBS zqm_platform zqm_test_support
  PROGRAMS ZQM_NAMED_OBJECT_HELPER=zqm_named_object_helper)
