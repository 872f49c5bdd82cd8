# The extension's portable logic (settings, chat command, name-colour round,
# database helper), native. ExtServer compiles the same sources for 32-bit x86.
add_library(zqm_extension_core STATIC
  ${CMAKE_CURRENT_LIST_DIR}/chat/ChatCommand.cpp
  ${CMAKE_CURRENT_LIST_DIR}/db/OdbcApi.cpp
  ${CMAKE_CURRENT_LIST_DIR}/db/SAdoQuery.cpp
  ${CMAKE_CURRENT_LIST_DIR}/namecolour/NameColourRound.cpp
  ${CMAKE_CURRENT_LIST_DIR}/settings/ExtensionSettings.cpp
  ${CMAKE_CURRENT_LIST_DIR}/settings/ExtensionTimings.cpp
  ${PROJECT_SOURCE_DIR}/common/text/ProfileFile.cpp
)
target_include_directories(zqm_extension_core SYSTEM PUBLIC ${ODBC_INCLUDE_DIRS})
target_link_libraries(zqm_extension_core PUBLIC zqm_platform ${CMAKE_DL_LIBS})
