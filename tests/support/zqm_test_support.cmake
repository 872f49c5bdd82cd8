# The test support library: child processes, scratch folders, whole-file
# reads and writes, a free port and a management-protocol peer, shared by
# the tests and the benches (which link it rather than compile test sources).
add_library(zqm_test_support STATIC
  ${CMAKE_CURRENT_LIST_DIR}/ChildProcess.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Files.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FrameClient.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FrameListener.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FreePort.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ProcessRun.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ScratchFolder.cpp
)
