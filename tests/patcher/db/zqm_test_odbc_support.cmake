# Database test support: a private odbcinst.ini and temporary folders.
add_library(zqm_test_odbc_support STATIC
  ${CMAKE_CURRENT_LIST_DIR}/OdbcTestSupport.cpp
)
target_link_libraries(zqm_test_odbc_support PUBLIC zqm_patcher_db zqm_test_support ODBC::ODBC)
