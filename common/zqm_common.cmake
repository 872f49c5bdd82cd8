# What both programs use: named-object helpers, the log file, the working
# directory, packed file times, the file replacement convention and the
# profile-file reader.
add_library(zqm_common STATIC
  ${CMAKE_CURRENT_LIST_DIR}/fs/FolderNames.cpp
  ${CMAKE_CURRENT_LIST_DIR}/fs/PackedFileTime.cpp
  ${CMAKE_CURRENT_LIST_DIR}/fs/UpdateConvention.cpp
  ${CMAKE_CURRENT_LIST_DIR}/fs/WorkingDirectory.cpp
  ${CMAKE_CURRENT_LIST_DIR}/log/SLog.cpp
  ${CMAKE_CURRENT_LIST_DIR}/named/GlobalObjects.cpp
  ${CMAKE_CURRENT_LIST_DIR}/text/ProfileFile.cpp
)
target_link_libraries(zqm_common PUBLIC zqm_platform)
