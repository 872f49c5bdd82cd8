# The SQL script steps: encoding, GO batches, and running scripts on the
# servers of their target databases.
add_library(zqm_patcher_sql STATIC
  ${CMAKE_CURRENT_LIST_DIR}/PatchSql.cpp
  ${CMAKE_CURRENT_LIST_DIR}/QueryToDB.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SqlText.cpp
)
target_link_libraries(zqm_patcher_sql PUBLIC zqm_patcher_db zqm_patcher_package zqm_patcher_log)
