/*
 * Accepts loopback connections and passes their frames from the I/O threads to one application
 * thread. A Conn's read cuts the bytes into a chain of messages, Hand queues that batch, and
 * RunApplication takes the whole queue and has Handle count, echo and return it. Shared pointers
 * in batches and pending handlers keep a Conn alive. m_queueLock guards the queue; each connection
 * has returnLock for used messages and writeLock for output, and its atomic waiting counter stops
 * and restarts reading.
 */
#include "bench/net/AppThreadAsioServer.h"

#include <cstring>

namespace bench {

// One connection. Its reads, and what is left of a write, run in its strand
// on the I/O threads; its handlers and direct writes on the application
// thread. Messages come from its own free list and go back to it in whole
// chains, so the two threads meet once per read and once per batch.
struct AppThreadAsioServer::Conn : std::enable_shared_from_this<Conn> {
    Conn(asio::ip::tcp::socket s, AppThreadAsioServer* o)
        : socket(std::move(s)), strand(asio::make_strand(o->m_io)), owner(o) {}
    ~Conn() {
        FreeList(free);
        FreeList(returned);
    }
    static void FreeList(Message* m) {
        while (m != nullptr) {
            Message* next = m->next;
            delete m;
            m = next;
        }
    }

    // ---- I/O side (in the strand) ----
    void Read() {
        auto self = shared_from_this();
        // At most 2047 bytes of an incomplete frame stay behind in buf, so there is always room to
        // read into.
        socket.async_read_some(
            asio::buffer(buf + held, sizeof buf - held),
            asio::bind_executor(
                strand, [self](std::error_code ec, std::size_t n) { self->OnRead(ec, n); }));
    }
    // Runs in the strand, so free needs no lock. When it is empty, the returned chain is taken
    // over whole under one lock; a message is allocated only if that is empty too.
    Message* TakeMessage() {
        if (free == nullptr) {
            std::lock_guard<std::mutex> guard(returnLock);
            free = returned;
            returned = nullptr;
        }
        if (free == nullptr) return new Message;
        Message* m = free;
        free = m->next;
        m->next = nullptr;
        return m;
    }
    void OnRead(std::error_code ec, std::size_t n) {
        if (ec) return;
        held += n;
        Batch batch;
        std::size_t pos = 0;
        while (held - pos >= 2) {
            std::uint16_t len;
            std::memcpy(&len, buf + pos, 2);
            // The length counts its own two bytes, so a smaller value is malformed, and 0 would
            // never move pos on; a larger one than data would overrun the message.
            if (len < 2 || len > sizeof(Message::data)) return;  // drops the connection
            if (held - pos < len) break;
            Message* m = TakeMessage();
            m->length = len;
            std::memcpy(m->data, buf + pos, len);
            if (batch.tail != nullptr)
                batch.tail->next = m;
            else
                batch.head = m;
            batch.tail = m;
            ++batch.count;
            pos += len;
        }
        std::memmove(buf, buf + pos, held - pos);
        held -= pos;
        const std::uint32_t count = batch.count;
        // Counted before Hand, since the application thread may call Handled at once and would
        // otherwise wrap waiting below 0. One read can push it well past kMaxWaiting.
        const std::uint32_t waitingNow = waiting.fetch_add(count) + count;
        if (count > 0) {
            batch.conn = shared_from_this();
            owner->Hand(std::move(batch));
        }
        if (waitingNow >= kMaxWaiting) {
            paused = true;  // the application thread resumes it
        } else {
            Read();
        }
    }
    void Resume() {
        if (!paused) return;
        paused = false;
        Read();
    }
    void WriteInFlight() {
        auto self = shared_from_this();
        asio::async_write(socket, asio::buffer(inFlight),
                          asio::bind_executor(strand, [self](std::error_code ec, std::size_t) {
                              self->OnWritten(ec);
                          }));
    }
    void OnWritten(std::error_code ec) {
        {
            std::lock_guard<std::mutex> guard(writeLock);
            if (ec || pending.empty()) {
                writing = false;
                pending.clear();
                return;
            }
            // inFlight must stay untouched while async_write uses it, so later output gathers in
            // pending and moves over only when that write has ended.
            inFlight.swap(pending);
            pending.clear();
        }
        WriteInFlight();
    }

    // ---- application side ----
    void Write(std::vector<char>& out) {
        std::lock_guard<std::mutex> guard(writeLock);
        // While a remainder is on its way, new output must queue behind it, or the replies would
        // go out of order.
        if (writing) {
            pending.insert(pending.end(), out.begin(), out.end());
            return;
        }
        std::error_code ec;
        const std::size_t n = socket.write_some(asio::buffer(out), ec);
        if (ec && ec != asio::error::would_block && ec != asio::error::try_again) return;
        if (n == out.size()) return;
        // Of 3000 bytes with 1000 accepted, the last 2000 go to inFlight; on would_block n is 0
        // and all 3000 do.
        inFlight.assign(out.begin() + static_cast<std::ptrdiff_t>(n), out.end());
        writing = true;
        asio::post(strand, [self = shared_from_this()] { self->WriteInFlight(); });
    }
    // Splices the chain in without walking it. The batch must not be empty; OnRead hands over only
    // batches with frames.
    void GiveBack(Batch& batch) {
        std::lock_guard<std::mutex> guard(returnLock);
        batch.tail->next = returned;
        returned = batch.head;
    }
    void Handled(std::uint32_t count) {
        const std::uint32_t before = waiting.fetch_sub(count);
        // True only for the call that crosses the limit: 300 waiting less 100 resumes reading, 200
        // less 100 does not. Posting to the strand puts Resume after the OnRead that set paused.
        if (before >= kMaxWaiting && before - count < kMaxWaiting) {
            asio::post(strand, [self = shared_from_this()] { self->Resume(); });
        }
    }

    asio::ip::tcp::socket socket;
    asio::strand<asio::io_context::executor_type> strand;
    AppThreadAsioServer* owner;
    char buf[65536];
    std::size_t held = 0;
    bool paused = false;
    Message* free = nullptr;
    std::mutex returnLock;
    Message* returned = nullptr;
    std::atomic<std::uint32_t> waiting{0};
    std::mutex writeLock;
    bool writing = false;
    std::vector<char> inFlight;
    std::vector<char> pending;
};

AppThreadAsioServer::AppThreadAsioServer(bool echo, int ioThreads)
    : m_echo(echo),
      m_acceptor(m_io, asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)) {
    // The accept must be pending before the I/O threads start, because run returns at once when it
    // has no work.
    Accept();
    m_app = std::thread([this] { RunApplication(); });
    for (int i = 0; i < ioThreads; ++i) m_ioThreads.emplace_back([this] { m_io.run(); });
}

AppThreadAsioServer::~AppThreadAsioServer() {
    // The I/O threads end first so that nothing calls Hand any more; then the application thread
    // finishes the batches it holds and stops. Batches still queued give their messages back so
    // that ~Conn frees them.
    m_io.stop();
    for (auto& t : m_ioThreads) t.join();
    {
        std::lock_guard<std::mutex> guard(m_queueLock);
        m_stop = true;
    }
    m_queueReady.notify_all();
    m_app.join();
    for (Batch& b : m_queue) b.conn->GiveBack(b);
    m_queue.clear();
}

void AppThreadAsioServer::Accept() {
    m_acceptor.async_accept([this](std::error_code ec, asio::ip::tcp::socket s) {
        if (!ec) {
            s.set_option(asio::ip::tcp::no_delay(true));
            s.non_blocking(true);  // the application thread's direct writes
            std::make_shared<Conn>(std::move(s), this)->Read();
        }
        Accept();
    });
}

void AppThreadAsioServer::Hand(Batch&& batch) {
    bool wake;
    {
        std::lock_guard<std::mutex> guard(m_queueLock);
        m_queue.push_back(std::move(batch));
        // Read under the lock, so a busy application thread costs no notify and a sleeping one is
        // not missed.
        wake = m_appWaiting;
    }
    if (wake) m_queueReady.notify_one();
}

void AppThreadAsioServer::Handle(Batch& batch, std::vector<char>& out) {
    out.clear();
    for (Message* m = batch.head; m != nullptr; m = m->next) {
        if (m_echo) out.insert(out.end(), m->data, m->data + m->length);
    }
    m_frames.fetch_add(batch.count, std::memory_order_relaxed);
    Conn& c = *batch.conn;
    // The frames are already copied to out, so the I/O side may reuse the messages from here on.
    c.GiveBack(batch);
    if (!out.empty()) c.Write(out);
    c.Handled(batch.count);
}

void AppThreadAsioServer::RunApplication() {
    std::vector<Batch> work;
    std::vector<char> out;
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(m_queueLock);
            m_appWaiting = true;
            m_queueReady.wait(lock, [this] { return m_stop || !m_queue.empty(); });
            m_appWaiting = false;
            if (m_stop) return;
            work.swap(m_queue);
        }
        for (Batch& b : work) Handle(b, out);
        work.clear();  // drops the batches' holds on their connections
    }
}

}  // namespace bench
