# The management service's network engine: framing and pools, sessions and
# workers, listener and connector, dispatcher, timers and statistics.
file(GLOB_RECURSE ZQM_NET_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
add_library(zqm_net STATIC ${ZQM_NET_SOURCES})
target_link_libraries(zqm_net PUBLIC zqm_common zqm_platform)
