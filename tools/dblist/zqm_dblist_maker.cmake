# The producer's side of the encrypted database list, for zqm-dblist and the
# tests.
add_library(zqm_dblist_maker STATIC
  ${CMAKE_CURRENT_LIST_DIR}/DbListMaker.cpp
)
target_include_directories(zqm_dblist_maker SYSTEM PRIVATE ${GMP_INCLUDE_DIR})
target_link_libraries(zqm_dblist_maker PUBLIC zqm_patcher_db ${GMP_LIBRARY})
