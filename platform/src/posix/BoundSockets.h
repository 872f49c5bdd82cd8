#pragma once
// Internal link between Socket.cpp and CompletionPort.cpp: closing a socket
// that is bound to a completion port goes through the port, so that its
// outstanding operations complete with an error.
namespace zqm::platform::detail {

// Closes the socket when it is bound to a port; returns false (and does
// nothing) when it is not bound.
bool CloseIfBound(int fd);

}  // namespace zqm::platform::detail
