#include "platform/src/win/WinsockStartup.h"

#include "platform/SocketError.h"

namespace zqm::platform::detail {

bool StartWinsock() {
    // Started once and left running until the process ends: sockets may be
    // closed by static destructors, after any point where a WSACleanup
    // could run safely.
    static const int result = [] {
        WSADATA data{};
        return ::WSAStartup(MAKEWORD(2, 2), &data);
    }();
    if (result != 0) {
        SetLastSocketError(static_cast<std::uint32_t>(result));
        return false;
    }
    return true;
}

}  // namespace zqm::platform::detail
