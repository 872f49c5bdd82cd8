// The last socket error of each thread. The system's own numbers are the
// Windows numbers the engine uses, so the socket and port calls store what
// WSAGetLastError or GetLastError gave them.
#include "platform/SocketError.h"

namespace zqm::platform {

namespace {
thread_local std::uint32_t t_lastError = 0;
}

std::uint32_t SocketErrorFromErrno(int err) { return SocketErrorNumberFromErrno(err); }

std::uint32_t LastSocketError() { return t_lastError; }
void SetLastSocketError(std::uint32_t error) { t_lastError = error; }

}  // namespace zqm::platform
