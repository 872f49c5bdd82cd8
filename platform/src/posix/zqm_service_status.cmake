# The service side of the local service manager (the status a service program
# reports), as a library of its own so a service program links only it.
add_library(zqm_service_status STATIC
  ${CMAKE_CURRENT_LIST_DIR}/ServiceStatusReporter.cpp
)
