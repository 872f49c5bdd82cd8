# The platform layer: one library from every source under src/posix/.
file(GLOB_RECURSE ZQM_PLATFORM_SOURCES CONFIGURE_DEPENDS
     ${CMAKE_CURRENT_SOURCE_DIR}/src/posix/*.cpp)
add_library(zqm_platform STATIC ${ZQM_PLATFORM_SOURCES})
target_link_libraries(zqm_platform PUBLIC Threads::Threads rt)
