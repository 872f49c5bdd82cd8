# What both programs use: named-object helpers, the log file, the working
# directory, packed file times, the file replacement convention, the
# profile-file reader, socket errors in words, and the version and
# usage-error lines of the command lines.
add_library(zqm_common STATIC
  ${CMAKE_CURRENT_LIST_DIR}/cli/CommandLine.cpp
  ${CMAKE_CURRENT_LIST_DIR}/fs/FolderNames.cpp
  ${CMAKE_CURRENT_LIST_DIR}/fs/PackedFileTime.cpp
  ${CMAKE_CURRENT_LIST_DIR}/fs/UpdateConvention.cpp
  ${CMAKE_CURRENT_LIST_DIR}/fs/WorkingDirectory.cpp
  ${CMAKE_CURRENT_LIST_DIR}/log/SLog.cpp
  ${CMAKE_CURRENT_LIST_DIR}/named/GlobalObjects.cpp
  ${CMAKE_CURRENT_LIST_DIR}/text/ProfileFile.cpp
  ${CMAKE_CURRENT_LIST_DIR}/text/SocketErrorText.cpp
)
target_link_libraries(zqm_common PUBLIC zqm_platform)
# The one version of every program: the project version of the build.
target_compile_definitions(zqm_common PRIVATE ZQM_VERSION="${PROJECT_VERSION}")
