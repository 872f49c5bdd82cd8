# zqm-dblist: key pair, password encryption and lines of the encrypted
# database list. The producer's side lives in a library that the tests use too.
add_library(zqm_dblist_maker STATIC ${CMAKE_CURRENT_LIST_DIR}/dblist/DbListMaker.cpp)
target_include_directories(zqm_dblist_maker SYSTEM PRIVATE ${GMP_INCLUDE_DIR})
target_link_libraries(zqm_dblist_maker PUBLIC zqm_patcher_db ${GMP_LIBRARY})

add_executable(zqm-dblist ${CMAKE_CURRENT_LIST_DIR}/dblist/main.cpp)
target_link_libraries(zqm-dblist PRIVATE zqm_dblist_maker)
