# The management protocol's message layouts, shared by the agent, zqm-manager
# and the tests.
add_library(zqm_agent_protocol STATIC
  ${CMAKE_CURRENT_LIST_DIR}/ManagementMessages.cpp
)
