#pragma once
// AsioServer: a standalone-Asio server of the frame protocol. It reads what
// is there (up to 64 KiB), cuts the frames and echoes them back in one
// write. Two ways to treat a frame:
// - counted: looked at in place in the read buffer and counted; nothing is
//   handed on (the least any server can do);
// - delivered: each frame becomes a message of its own (a copy the handler
//   owns) handed to the connection's handler, which counts it and, in
//   ping-pong, queues its echo - the service the engine gives its
//   application, whose OnPacket receives each frame as its own packet.
// TCP_NODELAY on every connection; the system's socket buffers.
// Threads: N I/O threads run every connection's reads, handlers and writes.
// Owns: the threads and the connections.
#include <asio.hpp>
#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "bench/net/BenchServer.h"

namespace bench {

class AsioServer final : public Server {
public:
    AsioServer(bool echo, int threads, bool deliver);
    ~AsioServer() override;
    std::uint16_t Port() override { return m_acceptor.local_endpoint().port(); }
    std::uint64_t Frames() override { return m_frames.load(); }

private:
    struct Conn;

    void Accept();

    bool m_echo;
    bool m_deliver;
    asio::io_context m_io;
    asio::ip::tcp::acceptor m_acceptor;
    std::vector<std::thread> m_pool;
    std::atomic<std::uint64_t> m_frames{0};
};

}  // namespace bench
