# Packets, pools, the receive-stream cutting and the send queue.
zqm_add_test(net_framing_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/FramingTest.cpp
  LIBS zqm_net)
