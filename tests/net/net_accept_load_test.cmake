# Many peers admitted at once through pre-posted accepts (AcceptEx on Windows).
zqm_add_test(net_accept_load_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/AcceptLoadTest.cpp
  LIBS zqm_net zqm_test_support
  TSAN)
