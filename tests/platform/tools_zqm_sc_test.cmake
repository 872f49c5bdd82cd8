# zqm-sc, the command-line view of the local service manager, against the
# test service.
# The Windows build has it once the network and service side is there
# (ZQM_WITH_NETWORK, cmake/ZqmWindows.cmake).
if(NOT ZQM_WITH_NETWORK)
  return()
endif()
zqm_add_test(tools_zqm_sc_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/ZqmScTest.cpp
  LIBS zqm_platform zqm_test_support
  PROGRAMS
    ZQM_SC=zqm-sc
    ZQM_TEST_SERVICE=zqm_test_service)
