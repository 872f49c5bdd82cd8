# What both programs use: named-object helpers, the log file, the working
# directory and the file replacement convention.
file(GLOB_RECURSE ZQM_COMMON_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
add_library(zqm_common STATIC ${ZQM_COMMON_SOURCES})
target_link_libraries(zqm_common PUBLIC zqm_platform)
