#pragma once
// FrameClient: a blocking management-protocol peer for the transfer tests:
// connects (optionally from a chosen local address, so a test can be any
// 127.x.y.z manager), sends bodies as frames and reads bodies back with a
// time-out. FrameListener accepts such peers on a chosen address and port.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "agent/protocol/TransferMessages.h"

namespace zqm::test {

using Body = std::vector<std::uint8_t>;

inline sockaddr_in Address(const std::string& ip, std::uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    ::inet_pton(AF_INET, ip.c_str(), &a.sin_addr);
    return a;
}

class FrameClient {
public:
    FrameClient() = default;
    explicit FrameClient(int fd) : m_fd(fd) {}
    ~FrameClient() { Close(); }
    FrameClient(const FrameClient&) = delete;
    FrameClient& operator=(const FrameClient&) = delete;

    // receiveBuffer > 0 fixes the socket's receive buffer (no growth), so a
    // peer that does not read holds the sender back early.
    bool Connect(const std::string& ip, std::uint16_t port, const std::string& from = "", int receiveBuffer = 0) {
        Close();
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (m_fd < 0) return false;
        if (receiveBuffer > 0) ::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
        if (!from.empty()) {
            const sockaddr_in local = Address(from, 0);
            if (::bind(m_fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) return false;
        }
        const sockaddr_in remote = Address(ip, port);
        return ::connect(m_fd, reinterpret_cast<const sockaddr*>(&remote), sizeof remote) == 0;
    }
    void Close() {
        if (m_fd >= 0) ::close(m_fd);
        m_fd = -1;
    }
    bool IsOpen() const { return m_fd >= 0; }

    bool Send(const std::uint8_t* body, std::size_t n) {
        if (n > 2046) return false;
        const auto length = static_cast<std::uint16_t>(n + 2);
        std::vector<std::uint8_t> frame(reinterpret_cast<const std::uint8_t*>(&length),
                                        reinterpret_cast<const std::uint8_t*>(&length) + 2);
        frame.insert(frame.end(), body, body + n);
        return WriteAll(frame.data(), frame.size());
    }
    template <class C>
    bool Send(const C& body) {
        return Send(body.data(), body.size());
    }
    // Writes bytes as they are (many frames at once); false once the peer
    // has gone.
    bool SendBytes(const std::string& bytes) {
        return WriteAll(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    }

    // The next body, or an empty one after timeoutMs or when the peer closed.
    // The engine's keep-alives (type 3) are skipped.
    Body Read(int timeoutMs = 10000) {
        for (;;) {
            Body b = ReadAny(timeoutMs);
            if (b.size() != 2 || Type(b) != 3) return b;
        }
    }
    Body ReadAny(int timeoutMs) {
        std::uint8_t head[2];
        if (!ReadAll(head, 2, timeoutMs)) return {};
        std::uint16_t length = 0;
        std::memcpy(&length, head, 2);
        if (length < 2) return {};
        Body body(length - 2u);
        if (!body.empty() && !ReadAll(body.data(), body.size(), timeoutMs)) return {};
        return body;
    }
    // The next body of the given type, skipping others (the agent's state
    // reports); empty when none came.
    Body ReadType(std::uint16_t type, int timeoutMs = 10000) {
        for (;;) {
            Body b = Read(timeoutMs);
            if (b.size() < 2 || Type(b) == type) return b;
        }
    }
    // True when the peer closed within timeoutMs (nothing else arrives).
    bool PeerClosed(int timeoutMs = 10000) {
        for (;;) {
            pollfd p{m_fd, POLLIN, 0};
            if (::poll(&p, 1, timeoutMs) <= 0) return false;
            char c[4096];
            const ssize_t n = ::recv(m_fd, c, sizeof c, 0);
            if (n <= 0) return true;
        }
    }

    static std::uint16_t Type(const Body& b) {
        return b.size() < 2 ? 0 : static_cast<std::uint16_t>(b[0] | (b[1] << 8));
    }

private:
    bool WriteAll(const std::uint8_t* p, std::size_t n) {
        while (n > 0) {
            const ssize_t w = ::send(m_fd, p, n, MSG_NOSIGNAL);
            if (w <= 0) return false;
            p += w;
            n -= static_cast<std::size_t>(w);
        }
        return true;
    }
    bool ReadAll(std::uint8_t* p, std::size_t n, int timeoutMs) {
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

    int m_fd = -1;
};

class FrameListener {
public:
    ~FrameListener() {
        if (m_fd >= 0) ::close(m_fd);
    }
    bool Listen(const std::string& ip, std::uint16_t port) {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int one = 1;
        ::setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        const sockaddr_in a = Address(ip, port);
        return ::bind(m_fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0 && ::listen(m_fd, 8) == 0;
    }
    // An accepted connection's descriptor, or -1 after timeoutMs.
    int Accept(int timeoutMs = 10000) {
        pollfd p{m_fd, POLLIN, 0};
        if (::poll(&p, 1, timeoutMs) <= 0) return -1;
        return ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
    }

private:
    int m_fd = -1;
};

}  // namespace zqm::test
