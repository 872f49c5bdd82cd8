/*
 * Accepts loopback connections and serves each in a cycle: Read, then OnRead cuts the frames and
 * gathers the echo, then one write whose completion starts the next Read. A connection thus has
 * one operation pending at a time and needs no strand or lock, whichever pool thread runs it. The
 * pending handler's shared pointer keeps the Conn alive, so returning without a new operation ends
 * the connection.
 */
#include "bench/net/AsioServer.h"

#include <cstring>
#include <memory>

namespace bench {

// One connection; its handlers run one at a time, each read's frames cut
// and answered before the next read is started.
struct AsioServer::Conn : std::enable_shared_from_this<Conn> {
    using Message = std::vector<char>;

    Conn(asio::ip::tcp::socket s, AsioServer* o) : socket(std::move(s)), owner(o) {}
    void Read() {
        auto self = shared_from_this();
        // An incomplete frame leaves at most 65534 bytes, so at least 2 bytes of buf are free for
        // the next read.
        socket.async_read_some(asio::buffer(buf + held, sizeof buf - held),
                               [self](std::error_code ec, std::size_t n) { self->OnRead(ec, n); });
    }
    // The application's handler of one delivered message.
    void OnMessage(Message&& m) {
        ++count;
        if (owner->m_echo) out.insert(out.end(), m.begin(), m.end());
    }
    void OnRead(std::error_code ec, std::size_t n) {
        if (ec) return;
        held += n;
        std::size_t pos = 0;
        count = 0;
        out.clear();
        while (held - pos >= 2) {
            std::uint16_t len;
            std::memcpy(&len, buf + pos, 2);
            if (len < 2) return;
            if (held - pos < len) break;
            if (owner->m_deliver) {
                OnMessage(Message(buf + pos, buf + pos + len));
            } else {
                ++count;
                if (owner->m_echo) out.insert(out.end(), buf + pos, buf + pos + len);
            }
            pos += len;
        }
        owner->m_frames.fetch_add(count, std::memory_order_relaxed);
        // Ten bytes holding the start of frames of 4, 4 and 6 leave pos at 8, and the last 2 move
        // to the front.
        std::memmove(buf, buf + pos, held - pos);
        held -= pos;
        if (!out.empty()) {
            auto self = shared_from_this();
            // out must stay unchanged until the write ends, and OnRead clears it, so the next read
            // waits for the completion.
            asio::async_write(socket, asio::buffer(out), [self](std::error_code e, std::size_t) {
                if (!e) self->Read();
            });
        } else {
            Read();
        }
    }
    asio::ip::tcp::socket socket;
    AsioServer* owner;
    char buf[65536];
    std::size_t held = 0;
    std::uint64_t count = 0;
    std::vector<char> out;
};

AsioServer::AsioServer(bool echo, int threads, bool deliver)
    : m_echo(echo),
      m_deliver(deliver),
      m_acceptor(m_io, asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)) {
    // The accept comes first so that run finds work and does not return at once.
    Accept();
    for (int i = 0; i < threads; ++i) m_pool.emplace_back([this] { m_io.run(); });
}

AsioServer::~AsioServer() {
    m_io.stop();
    for (auto& t : m_pool) t.join();
}

void AsioServer::Accept() {
    m_acceptor.async_accept([this](std::error_code ec, asio::ip::tcp::socket s) {
        if (!ec) {
            s.set_option(asio::ip::tcp::no_delay(true));
            std::make_shared<Conn>(std::move(s), this)->Read();
        }
        Accept();
    });
}

}  // namespace bench
