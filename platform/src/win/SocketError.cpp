#include "platform/SocketError.h"

#include <winsock2.h>

// Winsock keeps the calling thread's last error itself; its numbers are the
// ones the engine uses.
namespace zqm::platform {

std::uint32_t SocketErrorFromErrno(int err) { return SocketErrorNumberFromErrno(err); }

std::uint32_t LastSocketError() { return std::uint32_t(::WSAGetLastError()); }
void SetLastSocketError(std::uint32_t error) { ::WSASetLastError(int(error)); }

}  // namespace zqm::platform
