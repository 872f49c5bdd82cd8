# The game-server extension's portable code, built 64-bit: the profile-file
# reader of its settings and the chat command.
zqm_add_fuzzer(profile_file SOURCES ${CMAKE_CURRENT_LIST_DIR}/profile_file.cpp LIBS zqm_extension_core)
zqm_add_fuzzer(chat_command SOURCES ${CMAKE_CURRENT_LIST_DIR}/chat_command.cpp LIBS zqm_extension_core)
