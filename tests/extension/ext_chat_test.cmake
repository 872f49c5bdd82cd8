# The extension's chat command.
zqm_add_test(ext_chat_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/ChatCommandTest.cpp
  LIBS zqm_extension_core)
