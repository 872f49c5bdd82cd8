#pragma once
// Winsock 2.2 started once for the process, before the first socket call of
// the platform layer (WSAStartup), and the conversions between the layer's
// int handles and the system's SOCKET values.
//
// A SOCKET is a kernel handle: its value fits in 32 bits on both Windows
// builds (handles are sign-extended 32-bit values so that 32-bit and 64-bit
// processes can share them), so the layer keeps the same int handle type as
// on Linux; kInvalidSocket (-1) sign-extends to INVALID_SOCKET.
// Threads: any thread.
#include <winsock2.h>

#include <cstdint>

#include "platform/Socket.h"

namespace zqm::platform::detail {

// True once Winsock 2.2 is started (the first call starts it); false with
// the socket error set when it cannot be.
bool StartWinsock();

inline SOCKET ToSocket(SocketHandle s) {
    return static_cast<SOCKET>(static_cast<std::intptr_t>(s));
}
inline SocketHandle FromSocket(SOCKET s) {
    return static_cast<SocketHandle>(static_cast<std::intptr_t>(s));
}

}  // namespace zqm::platform::detail
