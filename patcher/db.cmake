# Database access over unixODBC and the encrypted database list.
add_library(zqm_patcher_db STATIC
  ${CMAKE_CURRENT_LIST_DIR}/db/ConnectionString.cpp
  ${CMAKE_CURRENT_LIST_DIR}/db/OdbcEnvironment.cpp
  ${CMAKE_CURRENT_LIST_DIR}/db/SDatabase.cpp
  ${CMAKE_CURRENT_LIST_DIR}/db/DatabaseTable.cpp
  ${CMAKE_CURRENT_LIST_DIR}/db/DbListKey.cpp
  ${CMAKE_CURRENT_LIST_DIR}/db/DatabaseList.cpp)
target_include_directories(zqm_patcher_db SYSTEM PRIVATE ${GMP_INCLUDE_DIR})
target_link_libraries(zqm_patcher_db PUBLIC zqm_patcher_log ODBC::ODBC ${GMP_LIBRARY})
