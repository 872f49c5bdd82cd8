# The service side of the local service manager, as a library of its own so a
# service program links only it. Its source is not part of zqm_platform.
set(_zqm_reporter ${CMAKE_CURRENT_SOURCE_DIR}/src/posix/ServiceStatusReporter.cpp)
get_target_property(_zqm_platform_sources zqm_platform SOURCES)
list(REMOVE_ITEM _zqm_platform_sources ${_zqm_reporter})
set_property(TARGET zqm_platform PROPERTY SOURCES ${_zqm_platform_sources})
add_library(zqm_service_status STATIC ${_zqm_reporter})
