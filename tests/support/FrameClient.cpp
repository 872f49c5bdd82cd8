#include "tests/support/FrameClient.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

#include "tests/support/LoopbackAddress.h"

namespace zqm::test {

bool FrameClient::Connect(const std::string& ip, std::uint16_t port, const std::string& from,
                          int receiveBuffer) {
    Close();
    m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_fd < 0) return false;
    if (receiveBuffer > 0)
        ::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    if (!from.empty()) {
        const sockaddr_in local = Ipv4Address(from, 0);
        if (::bind(m_fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0)
            return false;
    }
    const sockaddr_in remote = Ipv4Address(ip, port);
    return ::connect(m_fd, reinterpret_cast<const sockaddr*>(&remote), sizeof remote) == 0;
}

void FrameClient::Close() {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
}

bool FrameClient::Send(const std::uint8_t* body, std::size_t n) {
    if (n > 2046) return false;
    const auto length = static_cast<std::uint16_t>(n + 2);
    std::vector<std::uint8_t> frame(reinterpret_cast<const std::uint8_t*>(&length),
                                    reinterpret_cast<const std::uint8_t*>(&length) + 2);
    frame.insert(frame.end(), body, body + n);
    return WriteAll(frame.data(), frame.size());
}

Body FrameClient::Read(int timeoutMs) {
    for (;;) {
        Body b = ReadAny(timeoutMs);
        if (b.size() != 2 || Type(b) != 3) return b;
    }
}

Body FrameClient::ReadAny(int timeoutMs) {
    std::uint8_t head[2];
    if (!ReadAll(head, 2, timeoutMs)) return {};
    std::uint16_t length = 0;
    std::memcpy(&length, head, 2);
    if (length < 2) return {};
    Body body(length - 2u);
    if (!body.empty() && !ReadAll(body.data(), body.size(), timeoutMs)) return {};
    return body;
}

Body FrameClient::ReadType(std::uint16_t type, int timeoutMs) {
    for (;;) {
        Body b = Read(timeoutMs);
        if (b.size() < 2 || Type(b) == type) return b;
    }
}

bool FrameClient::PeerClosed(int timeoutMs) {
    for (;;) {
        pollfd p{m_fd, POLLIN, 0};
        if (::poll(&p, 1, timeoutMs) <= 0) return false;
        char c[4096];
        const ssize_t n = ::recv(m_fd, c, sizeof c, 0);
        if (n <= 0) return true;
    }
}

bool FrameClient::WriteAll(const std::uint8_t* p, std::size_t n) {
    while (n > 0) {
        const ssize_t w = ::send(m_fd, p, n, MSG_NOSIGNAL);
        if (w <= 0) return false;
        p += w;
        n -= static_cast<std::size_t>(w);
    }
    return true;
}

bool FrameClient::ReadAll(std::uint8_t* p, std::size_t n, int timeoutMs) {
    while (n > 0) {
        pollfd pfd{m_fd, POLLIN, 0};
        if (::poll(&pfd, 1, timeoutMs) <= 0) return false;
        const ssize_t r = ::recv(m_fd, p, n, 0);
        if (r <= 0) return false;
        p += r;
        n -= static_cast<std::size_t>(r);
    }
    return true;
}

}  // namespace zqm::test
