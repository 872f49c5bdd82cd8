# The console channel, both sides.
add_library(zqm_agent_console STATIC
  ${CMAKE_CURRENT_LIST_DIR}/SConsoleChannel.cpp
)
target_link_libraries(zqm_agent_console PUBLIC zqm_common)
