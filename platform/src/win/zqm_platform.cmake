# The platform layer's Windows implementation, on the Win32 facilities:
# files and paths, processes, named kernel objects, shared memory and
# libraries, time, stop events, error numbers, and the network and service
# side: the completion port, sockets, the service manager and the host of a
# service program.
add_library(zqm_platform STATIC
  ${CMAKE_CURRENT_LIST_DIR}/CapturedProcess.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CodeMemory.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CompletionPort.cpp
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
  ${CMAKE_CURRENT_LIST_DIR}/ServiceHost.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ServiceManager.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SharedLibrary.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SharedMemory.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Socket.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SocketError.cpp
  ${CMAKE_CURRENT_LIST_DIR}/StopSignals.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SystemError.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Terminal.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Time.cpp
  ${CMAKE_CURRENT_LIST_DIR}/WideText.cpp
  ${CMAKE_CURRENT_LIST_DIR}/WinsockStartup.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../shared/CommandLine.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../shared/OwnMemory.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../shared/PathText.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../shared/ServiceTexts.cpp
)
# Windows 7 and later; no min/max macros. The code calls the wide (...W)
# functions by name, so UNICODE stays off (it would also turn the ODBC
# calls of the patcher into their wide forms).
target_compile_definitions(zqm_platform PRIVATE _WIN32_WINNT=0x0601 WINVER=0x0601 NOMINMAX
                                                WIN32_LEAN_AND_MEAN)
# The service host reports through the service side's status handle.
target_link_libraries(zqm_platform PUBLIC zqm_service_status Threads::Threads ws2_32 mswsock
                                          advapi32 bcrypt)
