# The network engine's receive-stream cutter.
zqm_add_fuzzer(stream_cutter
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/stream_cutter.cpp
  LIBS zqm_net)
