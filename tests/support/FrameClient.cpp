#include "tests/support/FrameClient.h"

#include <cstring>

#include "platform/Socket.h"

namespace zqm::test {

namespace {

platform::SocketAddressV4 Address(const std::string& ip, std::uint16_t port) {
    std::uint32_t a = 0;
    platform::ParseIPv4(ip.c_str(), &a);
    return platform::MakeAddress(a, port);
}

}  // namespace

bool FrameClient::Connect(const std::string& ip, std::uint16_t port, const std::string& from,
                          int receiveBuffer) {
    Close();
    m_fd = platform::CreateTcpSocket();
    if (m_fd == platform::kInvalidSocket) return false;
    if (receiveBuffer > 0) platform::SetReceiveBuffer(m_fd, receiveBuffer);
    if (!from.empty() && platform::Bind(m_fd, Address(from, 0)) != 0) return false;
    return platform::Connect(m_fd, Address(ip, port)) == 0;
}

void FrameClient::Close() {
    if (m_fd != platform::kInvalidSocket) platform::CloseSocket(m_fd);
    m_fd = platform::kInvalidSocket;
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
        char c[4096];
        const long n = platform::ReceiveWithin(m_fd, c, sizeof c, timeoutMs);
        if (n == -2) return false;
        if (n <= 0) return true;
    }
}

bool FrameClient::WriteAll(const std::uint8_t* p, std::size_t n) {
    return platform::SendAll(m_fd, p, n) == 0;
}

bool FrameClient::ReadAll(std::uint8_t* p, std::size_t n, int timeoutMs) {
    while (n > 0) {
        const long r = platform::ReceiveWithin(m_fd, p, n, timeoutMs);
        if (r <= 0) return false;
        p += r;
        n -= static_cast<std::size_t>(r);
    }
    return true;
}

}  // namespace zqm::test
