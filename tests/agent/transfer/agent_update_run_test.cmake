# Update runs against a real ZQM_Agent, and zqm-manager's file commands. A
# run holds the machine-wide mutex "zqm_update_process_overrap", so these
# tests never run beside each other nor beside other tests that use it. The
# README's file commands run in copies of examples/.
zqm_add_test(agent_update_run_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/ManagerAgainstPeerTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ManagerFileCommandsTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SendBoundTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/UpdateRunTest.cpp
  LIBS zqm_agent_transfer zqm_test_support
  LOCKS zqm_update_process_mutex
  PROGRAMS
    ZQM_AGENT_PROGRAM=ZQM_Agent
    ZQM_MANAGER_TOOL=zqm-manager
  DEFINES ZQM_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
