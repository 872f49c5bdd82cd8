# The service side of the service control manager (SetServiceStatus through
# the handle the service registered), as a library of its own as on Linux.
add_library(zqm_service_status STATIC
  ${CMAKE_CURRENT_LIST_DIR}/ServiceStatusReporter.cpp
)
target_compile_definitions(zqm_service_status PRIVATE _WIN32_WINNT=0x0601 WINVER=0x0601 NOMINMAX
                                                      WIN32_LEAN_AND_MEAN)
target_link_libraries(zqm_service_status PUBLIC advapi32)
