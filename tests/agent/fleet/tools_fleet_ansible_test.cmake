# The Ansible collection tavrin.zqm: its example playbook through
# ansible-playbook against real ZQM_Agents and ZQMServer_Patch (skipped
# without Ansible). Its update runs hold the machine-wide update mutex.
zqm_add_test(tools_fleet_ansible_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/FleetAnsibleTest.cpp
  LIBS zqm_common zqm_platform zqm_test_support zqm_patcher_test_zip
  LABELS integration
  LOCKS zqm_update_process_mutex
  PROGRAMS
    ZQM_AGENT_PROGRAM=ZQM_Agent
    ZQM_MANAGER=zqm-manager
    ZQM_PATCHER_PROGRAM=ZQMServer_Patch
    ZQM_TEST_SERVICE=zqm_test_service
  DEFINES "ZQM_ANSIBLE_DIR=\"${PROJECT_SOURCE_DIR}/ansible\"")
