# The test support library: child processes, scratch folders, whole-file
# reads and writes, a free port and a management-protocol peer, shared by
# the tests and the benches (which link it rather than compile test sources).
# On Windows the child process and the scratch folder have their own
# sources (win/); the socket helpers wait for the network side there
# (ZQM_WITH_NETWORK, cmake/ZqmWindows.cmake).
if(WIN32)
  add_library(zqm_test_support STATIC
    ${CMAKE_CURRENT_LIST_DIR}/Files.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ProcessRun.cpp
    ${CMAKE_CURRENT_LIST_DIR}/win/ChildProcess.cpp
    ${CMAKE_CURRENT_LIST_DIR}/win/ScratchFolder.cpp
  )
  target_link_libraries(zqm_test_support PUBLIC zqm_platform)
  if(ZQM_WITH_NETWORK)
    target_sources(zqm_test_support PRIVATE
      ${CMAKE_CURRENT_LIST_DIR}/FrameClient.cpp
      ${CMAKE_CURRENT_LIST_DIR}/FrameListener.cpp
      ${CMAKE_CURRENT_LIST_DIR}/FreePort.cpp
    )
  endif()
  return()
endif()
add_library(zqm_test_support STATIC
  ${CMAKE_CURRENT_LIST_DIR}/ChildProcess.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Files.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FrameClient.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FrameListener.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FreePort.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ProcessRun.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ScratchFolder.cpp
)
# The socket helpers go through the platform layer.
target_link_libraries(zqm_test_support PUBLIC zqm_platform)
