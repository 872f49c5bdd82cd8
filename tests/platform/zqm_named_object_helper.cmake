# The other process of the named-object tests (platform and common).
add_executable(zqm_named_object_helper
  ${CMAKE_CURRENT_LIST_DIR}/NamedObjectHelper.cpp
)
target_link_libraries(zqm_named_object_helper PRIVATE zqm_platform)
