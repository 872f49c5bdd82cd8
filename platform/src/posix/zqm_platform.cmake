# The platform layer's Linux implementation: files and paths, processes,
# named kernel objects, shared memory and libraries, sockets and the
# completion port, time and error texts.
add_library(zqm_platform STATIC
  ${CMAKE_CURRENT_LIST_DIR}/CapturedProcess.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CodeMemory.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CompletionPort.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CompletionPortReactor.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CompletionPortReadAhead.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CompletionPortSocketIo.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Cpus.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Environment.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FileStream.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Files.cpp
  ${CMAKE_CURRENT_LIST_DIR}/NamedEvent.cpp
  ${CMAKE_CURRENT_LIST_DIR}/NamedMutex.cpp
  ${CMAKE_CURRENT_LIST_DIR}/NamedObjectStore.cpp
  ${CMAKE_CURRENT_LIST_DIR}/NativeFile.cpp
  ${CMAKE_CURRENT_LIST_DIR}/NativePaths.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Path.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Process.cpp
  ${CMAKE_CURRENT_LIST_DIR}/RandomBytes.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SecureMemory.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ServiceDatabase.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ServiceHost.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ServiceManager.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ServiceProcess.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SharedLibrary.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SharedMemory.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Socket.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SocketError.cpp
  ${CMAKE_CURRENT_LIST_DIR}/StopSignals.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SystemError.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Terminal.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Time.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../shared/CommandLine.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../shared/OwnMemory.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../shared/PathText.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../shared/ServiceTexts.cpp
)
target_link_libraries(zqm_platform PUBLIC Threads::Threads rt)
