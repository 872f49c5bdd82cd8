#include "tests/support/FreePort.h"

#include "platform/Socket.h"

namespace zqm::test {

std::uint16_t FreePort() {
    const platform::SocketHandle s = platform::CreateTcpSocket();
    if (s == platform::kInvalidSocket) return 0;
    std::uint16_t port = 0;
    platform::SocketAddressV4 a;
    if (platform::Bind(s, platform::MakeAddress(platform::LoopbackAddress(), 0)) == 0 &&
        platform::GetSockName(s, &a) == 0) {
        port = platform::PortOf(a);
    }
    platform::CloseSocket(s);
    return port;
}

}  // namespace zqm::test
