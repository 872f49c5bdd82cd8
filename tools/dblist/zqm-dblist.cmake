# zqm-dblist: key pair, password encryption and lines of the encrypted
# database list.
add_executable(zqm-dblist
  ${CMAKE_CURRENT_LIST_DIR}/main.cpp
)
target_link_libraries(zqm-dblist PRIVATE zqm_common zqm_dblist_maker)
