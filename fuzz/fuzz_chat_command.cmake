# The game-server extension's chat command, built 64-bit from its portable
# code.
zqm_add_fuzzer(chat_command
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/chat_command.cpp
  LIBS zqm_extension_core)
