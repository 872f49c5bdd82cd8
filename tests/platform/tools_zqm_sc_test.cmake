# zqm-sc, the command-line view of the local service manager, against the
# test service.
zqm_add_test(tools_zqm_sc_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/ZqmScTest.cpp
  LIBS zqm_platform)
if(TARGET tools_zqm_sc_test)
  add_dependencies(tools_zqm_sc_test zqm-sc zqm_test_service)
  target_compile_definitions(tools_zqm_sc_test PRIVATE
    ZQM_SC="$<TARGET_FILE:zqm-sc>"
    ZQM_TEST_SERVICE="$<TARGET_FILE:zqm_test_service>")
endif()
