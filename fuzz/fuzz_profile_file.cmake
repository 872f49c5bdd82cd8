# The profile-file reader of the game-server extension's settings, built
# 64-bit from the extension's portable code.
zqm_add_fuzzer(profile_file
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/profile_file.cpp
  LIBS zqm_extension_core)
