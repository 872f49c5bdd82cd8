#include "tests/support/FrameListener.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "tests/support/LoopbackAddress.h"

namespace zqm::test {

FrameListener::~FrameListener() {
    if (m_fd >= 0) ::close(m_fd);
}

bool FrameListener::Listen(const std::string& ip, std::uint16_t port) {
    m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int one = 1;
    ::setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    const sockaddr_in a = Ipv4Address(ip, port);
    return ::bind(m_fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0 &&
           ::listen(m_fd, 8) == 0;
}

int FrameListener::Accept(int timeoutMs) {
    pollfd p{m_fd, POLLIN, 0};
    if (::poll(&p, 1, timeoutMs) <= 0) return -1;
    return ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
}

}  // namespace zqm::test
