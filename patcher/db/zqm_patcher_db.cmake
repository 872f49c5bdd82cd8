# Database access over unixODBC and the encrypted database list.
add_library(zqm_patcher_db STATIC
  ${CMAKE_CURRENT_LIST_DIR}/ConnectionString.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DatabaseList.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DatabaseTable.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DbListKey.cpp
  ${CMAKE_CURRENT_LIST_DIR}/OdbcEnvironment.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SDatabase.cpp
)
target_include_directories(zqm_patcher_db SYSTEM PRIVATE ${GMP_INCLUDE_DIR})
target_link_libraries(zqm_patcher_db PUBLIC zqm_patcher_log ODBC::ODBC ${GMP_LIBRARY})
