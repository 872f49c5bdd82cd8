# File lists and file transfer: the path rules, the serving side over
# loopback, and update runs between a real ZQM_Agent and a share server.
zqm_add_test(agent_transfer_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/transfer/SharePathTest.cpp ${CMAKE_CURRENT_LIST_DIR}/transfer/ServingTest.cpp
  LIBS zqm_agent_transfer zqm_test_support TSAN)

# Update runs against a real ZQM_Agent, and zqm-manager's file commands. A
# run holds the machine-wide mutex "zqm_update_process_overrap", so these
# tests never run beside each other nor beside other tests that use it.
zqm_add_test(agent_update_run_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/transfer/UpdateRunTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/transfer/ManagerFileCommandsTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/transfer/ManagerAgainstPeerTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/transfer/SendBoundTest.cpp
  LIBS zqm_agent_transfer zqm_test_support
  LOCKS zqm_update_process_mutex)
if(TARGET agent_update_run_test)
  add_dependencies(agent_update_run_test ZQM_Agent zqm-manager)
  target_compile_definitions(agent_update_run_test PRIVATE ZQM_AGENT_PROGRAM="$<TARGET_FILE:ZQM_Agent>"
    ZQM_MANAGER_TOOL="$<TARGET_FILE:zqm-manager>")
endif()
