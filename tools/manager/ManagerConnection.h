#pragma once
// ManagerConnection: the manager's side of one management connection, a
// plain blocking TCP client that sends message bodies as frames and cuts
// the received stream back into bodies. Used by zqm-manager and the tests.
//
// The agent closes a connection on which no keep-alive (the bare type 3)
// has arrived for ten minutes (it looks every five), whatever else the
// connection carries. So while the connection is open, Receive sends one
// every keep-alive interval (300 s) and waits no longer than until the next
// is due; a caller that sits elsewhere for minutes calls KeepAlive itself.
// Threads: one thread at a time. Owns: its socket and its receive buffer.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/Socket.h"

namespace zqm {

enum class ReceiveResult { Body, Timeout, Closed, Failed };

class ManagerConnection {
public:
    ManagerConnection() = default;
    ~ManagerConnection() { Close(); }
    ManagerConnection(const ManagerConnection&) = delete;
    ManagerConnection& operator=(const ManagerConnection&) = delete;

    // Connects to host:port within timeoutMs; false with a one-line reason.
    // localAddress (dotted IPv4, or empty for the system's choice) is the
    // address the connection is made from.
    bool Open(const std::string& host, std::uint16_t port, int timeoutMs, std::string* error,
              const std::string& localAddress = "");
    void Close();
    bool IsOpen() const { return m_socket != platform::kInvalidSocket; }

    // Sends one body (type code first, at most 2046 bytes) as one frame.
    bool Send(const void* body, std::size_t size, std::string* error);
    template <class Body>
    bool Send(const Body& body, std::string* error) {
        return Send(body.data(), body.size(), error);
    }
    // Sends the keep-alive frame when one is due; false with a reason when
    // it cannot be sent.
    bool KeepAlive(std::string* error);
    // The time between keep-alives, 1 to 300000 ms (out of range: 300000);
    // counted from now.
    void SetKeepAliveInterval(int ms);
    static constexpr int kKeepAliveIntervalMs = 300000;

    // Sends raw bytes as they are (tests use it for broken frames).
    bool SendRaw(const void* bytes, std::size_t size, std::string* error);
    // The next received body, waiting up to timeoutMs (negative: no limit).
    ReceiveResult Receive(std::vector<std::uint8_t>* body, int timeoutMs, std::string* error);

    const std::string& PeerText() const { return m_peer; }
    // The dotted addresses of both ends of the open connection ("" when
    // they cannot be read).
    std::string LocalAddressText() const;
    std::string PeerAddressText() const;

private:
    bool TakeBody(std::vector<std::uint8_t>* body);

    platform::SocketHandle m_socket = platform::kInvalidSocket;
    std::vector<std::uint8_t> m_buffer;
    std::chrono::milliseconds m_keepAliveInterval{kKeepAliveIntervalMs};
    std::chrono::steady_clock::time_point m_nextKeepAlive;
    std::string m_peer;
};

}  // namespace zqm
