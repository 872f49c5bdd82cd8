#pragma once
// AppThreadAsioServer: a standalone-Asio server of the frame protocol built
// the way the engine is, the peer its dispatcher is measured against.
// N I/O threads read and cut frames into pooled messages and hand each
// read's frames to one application thread in one batch; that thread runs
// every handler (counts the frame and, in ping-pong, echoes it) and writes
// the replies itself: a direct non-blocking write first, what is left
// through the connection's strand. A connection stops reading while 256 of
// its frames wait for the application. N + 1 threads in all; TCP_NODELAY,
// and the system's socket buffers, as the engine runs in the benchmark.
// Threads: the I/O threads (reads, in each connection's strand, and the
// rest of a write) and the application thread. Owns: both, the
// connections and their messages.
#include <asio.hpp>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "bench/net/BenchServer.h"

namespace bench {

class AppThreadAsioServer final : public Server {
public:
    AppThreadAsioServer(bool echo, int ioThreads);
    ~AppThreadAsioServer() override;
    std::uint16_t Port() override { return m_acceptor.local_endpoint().port(); }
    std::uint64_t Frames() override { return m_frames.load(); }

    static constexpr std::uint32_t kMaxWaiting = 256;

private:
    struct Conn;
    // One frame, pooled per connection.
    struct Message {
        Message* next = nullptr;
        std::uint16_t length = 0;
        char data[2048];
    };
    // One read's frames, handed to the application thread.
    struct Batch {
        std::shared_ptr<Conn> conn;
        Message* head = nullptr;
        Message* tail = nullptr;
        std::uint32_t count = 0;
    };

    void Accept();
    void Hand(Batch&& batch);
    void RunApplication();
    void Handle(Batch& batch, std::vector<char>& out);

    const bool m_echo;
    asio::io_context m_io;
    asio::ip::tcp::acceptor m_acceptor;
    std::vector<std::thread> m_ioThreads;
    std::atomic<std::uint64_t> m_frames{0};

    std::mutex m_queueLock;
    std::condition_variable m_queueReady;
    std::vector<Batch> m_queue;
    bool m_stop = false;
    bool m_appWaiting = false;
    std::thread m_app;
};

}  // namespace bench
