#pragma once
// A blocking management-protocol peer for tests and benches: connects
// (optionally from a chosen local address, so a test can be any 127.x.y.z
// manager), sends bodies as frames (a little-endian length of two bytes that
// counts itself, then the body) and reads bodies back with a time-out. Used
// from one thread at a time.
#include <cstdint>
#include <string>
#include <vector>

namespace zqm::test {

using Body = std::vector<std::uint8_t>;

class FrameClient {
public:
    FrameClient() = default;
    // Takes an accepted connection's descriptor.
    explicit FrameClient(int fd) : m_fd(fd) {}
    ~FrameClient() { Close(); }
    FrameClient(const FrameClient&) = delete;
    FrameClient& operator=(const FrameClient&) = delete;

    // receiveBuffer > 0 fixes the socket's receive buffer (no growth), so a
    // peer that does not read holds the sender back early.
    bool Connect(const std::string& ip, std::uint16_t port, const std::string& from = "",
                 int receiveBuffer = 0);
    void Close();
    bool IsOpen() const { return m_fd >= 0; }

    bool Send(const std::uint8_t* body, std::size_t n);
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
    Body Read(int timeoutMs = 10000);
    // The next body, keep-alives included.
    Body ReadAny(int timeoutMs);
    // The next body of the given type, skipping others (the agent's state
    // reports); empty when none came.
    Body ReadType(std::uint16_t type, int timeoutMs = 10000);
    // True when the peer closed within timeoutMs (nothing else arrives).
    bool PeerClosed(int timeoutMs = 10000);

    static std::uint16_t Type(const Body& b) {
        return b.size() < 2 ? 0 : static_cast<std::uint16_t>(b[0] | (b[1] << 8));
    }

private:
    bool WriteAll(const std::uint8_t* p, std::size_t n);
    bool ReadAll(std::uint8_t* p, std::size_t n, int timeoutMs);

    int m_fd = -1;
};

}  // namespace zqm::test
