#pragma once
// Socket error numbers as the engine's close reasons and log texts use them:
// the Windows socket and system error numbers. POSIX errno values are mapped
// to them in one place (SocketErrorFromErrno), so every caller above the
// platform layer sees the same numbers a Windows build would report.
//
// Threads: stateless; safe from any thread.
#include <cstdint>

#include "platform/SystemError.h"

namespace zqm::platform {

namespace winerr {
using namespace syserr;  // the numbers of the one errno table (platform/SystemError.h)
inline constexpr std::uint32_t kAbandonedWait = 735;      // ERROR_ABANDONED_WAIT_0
inline constexpr std::uint32_t kWsaEdiscon = 10101;       // WSAEDISCON
inline constexpr std::uint32_t kWsaHostNotFound = 11001;  // WSAHOST_NOT_FOUND
}  // namespace winerr

// Maps a POSIX errno value met by a socket call to the Windows number,
// through the one table of platform/SystemError.h.
std::uint32_t SocketErrorFromErrno(int err);

// The calling thread's last socket error (WSAGetLastError), set by every
// failing call of the socket and completion-port layer.
std::uint32_t LastSocketError();
void SetLastSocketError(std::uint32_t error);

}  // namespace zqm::platform
