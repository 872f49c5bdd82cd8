# The extension's settings, read from the fixture files.
zqm_add_test(ext_settings_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/ExtensionSettingsTest.cpp
  LIBS zqm_extension_core zqm_test_support
  DEFINES ZQM_EXT_FIXTURES="${PROJECT_SOURCE_DIR}/tests/fixtures/extension")
