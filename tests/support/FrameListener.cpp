#include "tests/support/FrameListener.h"

#include <chrono>
#include <thread>

#include "platform/Socket.h"
#include "platform/SocketError.h"

namespace zqm::test {

FrameListener::~FrameListener() {
    if (m_fd != platform::kInvalidSocket) platform::CloseSocket(m_fd);
}

bool FrameListener::Listen(const std::string& ip, std::uint16_t port) {
    m_fd = platform::CreateTcpSocket();
    if (m_fd == platform::kInvalidSocket) return false;
    platform::SetReuseAddress(m_fd, 1);
    std::uint32_t a = 0;
    platform::ParseIPv4(ip.c_str(), &a);
    // Non-blocking, so that Accept can give up after its time-out.
    return platform::Bind(m_fd, platform::MakeAddress(a, port)) == 0 &&
           platform::Listen(m_fd, 8) == 0 && platform::SetNonBlocking(m_fd, true) == 0;
}

int FrameListener::Accept(int timeoutMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const platform::SocketHandle s = platform::Accept(m_fd, nullptr);
        if (s != platform::kInvalidSocket) {
            // Windows gives the accepted socket the listener's mode.
            platform::SetNonBlocking(s, false);
            return s;
        }
        if (platform::LastSocketError() != platform::winerr::kWsaEwouldblock ||
            std::chrono::steady_clock::now() >= end) {
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

}  // namespace zqm::test
