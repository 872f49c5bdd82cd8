// zqm_net_bench: length-prefixed ping-pong and one-way throughput served by
// the engine and by small standalone-Asio servers, in the same run; memory
// per idle connection with 10,000 connections; the latency the 200 ms send
// flush adds to a lone small frame.
//
// Usage: zqm_net_bench --help
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <asio.hpp>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench/net/AppThreadAsioServer.h"
#include "bench/net/BenchServer.h"
#include "net/engine/SAgentNetwork.h"
#include "net/engine/SEngine.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

std::vector<char> Frame(std::size_t frameSize) {
    std::vector<char> f(frameSize, 'x');
    const auto n = static_cast<std::uint16_t>(frameSize);
    std::memcpy(f.data(), &n, 2);
    const std::uint16_t type = 0x501;
    std::memcpy(f.data() + 2, &type, 2);
    return f;
}

// ---- servers -----------------------------------------------------------

using bench::Server;

std::string SettingsText(const zqm::SEngineSettings& s) {
    char t[200];
    std::snprintf(t, sizeof t,
                  "workers=%d dispatcher=%s socket buffers=%d pending sends=%d coalesce sends=%s "
                  "notify=%s nodelay=%s spin=%u us",
                  s.workers, s.dispatcher ? "on" : "off", s.receiveBuffer, s.maxPendingSends,
                  s.coalesceSends ? "on" : "off", s.notifySendCompletion ? "on" : "off",
                  s.noDelay ? "on" : "off", static_cast<unsigned>(s.spinWaitMicros));
    return t;
}

// Engine: echoes every frame (ping-pong) or only counts (one-way). Each
// connection counts its own frames (its callbacks never run twice at once),
// so that counting does not make the connections' threads meet.
class BenchSession final : public zqm::SManagedSession {
public:
    void OnPacket(zqm::SPacket* p) override {
        frames.store(frames.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
        if (echo) SendData(p->Payload(), p->FrameLength() - 2u);
    }
    alignas(64) std::atomic<std::uint64_t> frames{0};  // away from the engine's fields
    bool echo = true;
};

class BenchManager final : public zqm::SSessionManager {
public:
    zqm::SManagedSession* CreateSession() override {
        auto* s = new BenchSession;
        s->echo = echo;
        std::lock_guard<std::mutex> guard(lock);
        sessions.push_back(s);
        return s;
    }
    std::uint64_t Frames() {
        std::lock_guard<std::mutex> guard(lock);
        std::uint64_t n = 0;
        for (BenchSession* s : sessions) n += s->frames.load(std::memory_order_relaxed);
        return n;
    }
    bool echo = true;
    std::mutex lock;
    std::vector<BenchSession*> sessions;  // owned by the session manager
};

class EngineServer final : public Server {
public:
    EngineServer(bool echo, const zqm::SEngineSettings& s) : m_settings(s) {
        auto m = std::make_unique<BenchManager>();
        m->echo = echo;
        m_manager = m.get();
        m_net = std::make_unique<zqm::SAgentNetwork>(std::move(m));
        std::string error;
        if (!zqm::StartEngine(*m_net, s, &error)) {
            std::fprintf(stderr, "engine start failed: %s\n", error.c_str());
            std::exit(1);
        }
    }
    ~EngineServer() override { zqm::StopEngine(*m_net); }
    std::uint16_t Port() override { return m_net->m_acceptor.BoundPort(); }
    std::uint64_t Frames() override { return m_manager->Frames(); }
    std::string Settings() const { return SettingsText(m_settings); }
    zqm::SAgentNetwork& Net() { return *m_net; }

private:
    zqm::SEngineSettings m_settings;
    BenchManager* m_manager;
    std::unique_ptr<zqm::SAgentNetwork> m_net;
};

// Asio: reads what is there (up to 64 KiB), cuts the frames and echoes them
// back in one write. Two ways to treat a frame:
// - counted: looked at in place in the read buffer and counted; nothing is
//   handed on (the least any server can do);
// - delivered: each frame becomes a message of its own (a copy the handler
//   owns) handed to the connection's handler, which counts it and, in
//   ping-pong, queues its echo - the service the engine gives its
//   application, whose OnPacket receives each frame as its own packet.
class AsioServer final : public Server {
public:
    AsioServer(bool echo, int threads, bool deliver)
        : m_echo(echo), m_deliver(deliver),
          m_acceptor(m_io, asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)) {
        Accept();
        for (int i = 0; i < threads; ++i) m_pool.emplace_back([this] { m_io.run(); });
    }
    ~AsioServer() override {
        m_io.stop();
        for (auto& t : m_pool) t.join();
    }
    std::uint16_t Port() override { return m_acceptor.local_endpoint().port(); }
    std::uint64_t Frames() override { return m_frames.load(); }

private:
    using Message = std::vector<char>;

    struct Conn : std::enable_shared_from_this<Conn> {
        Conn(asio::ip::tcp::socket s, AsioServer* o) : socket(std::move(s)), owner(o) {}
        void Read() {
            auto self = shared_from_this();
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
            std::memmove(buf, buf + pos, held - pos);
            held -= pos;
            if (!out.empty()) {
                auto self = shared_from_this();
                asio::async_write(socket, asio::buffer(out),
                                  [self](std::error_code e, std::size_t) {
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

    void Accept() {
        m_acceptor.async_accept([this](std::error_code ec, asio::ip::tcp::socket s) {
            if (!ec) {
                s.set_option(asio::ip::tcp::no_delay(true));
                std::make_shared<Conn>(std::move(s), this)->Read();
            }
            Accept();
        });
    }

    bool m_echo;
    bool m_deliver;
    asio::io_context m_io;
    asio::ip::tcp::acceptor m_acceptor;
    std::vector<std::thread> m_pool;
    std::atomic<std::uint64_t> m_frames{0};
};

// ---- load generator (epoll threads) -------------------------------------

int ConnectTo(std::uint16_t port) {
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        std::perror("connect");
        std::exit(1);
    }
    int one = 1;
    ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    ::fcntl(s, F_SETFL, ::fcntl(s, F_GETFL) | O_NONBLOCK);
    return s;
}

struct Result {
    double msgsPerSec = 0;
    double mbPerSec = 0;
};

// One server's measurements of a row.
class Rounds {
public:
    void Add(const Result& r) { m_results.push_back(r); }
    // The median by rate (the upper middle of an even count); zero when empty.
    Result Median() const {
        if (m_results.empty()) return Result{};
        std::vector<Result> sorted = m_results;
        std::sort(sorted.begin(), sorted.end(),
                  [](const Result& a, const Result& b) { return a.msgsPerSec < b.msgsPerSec; });
        return sorted[sorted.size() / 2];
    }

private:
    std::vector<Result> m_results;
};

// The load generator's connections, watched by one epoll for the given
// events (the event data is the connection's index); closed at the end.
struct Clients {
    Clients(std::uint16_t port, int connections, std::uint32_t events) {
        ep = ::epoll_create1(EPOLL_CLOEXEC);
        for (int i = 0; i < connections; ++i) {
            const int s = ConnectTo(port);
            socks.push_back(s);
            epoll_event ev{};
            ev.events = events;
            ev.data.u32 = static_cast<std::uint32_t>(i);
            ::epoll_ctl(ep, EPOLL_CTL_ADD, s, &ev);
        }
    }
    ~Clients() {
        for (int s : socks) ::close(s);
        ::close(ep);
    }
    Clients(const Clients&) = delete;
    Clients& operator=(const Clients&) = delete;

    int ep = -1;
    std::vector<int> socks;
};

// The load generator: the connections split among up to `threads` threads
// (the first ones take one more when they do not split evenly), each with
// an epoll of its own. One thread for 100 connections would bound what any
// server can show: at about 150 k ping-pong round trips per second that
// thread is busy all the time, whichever server answers.
class Load {
public:
    Load(std::uint16_t port, int connections, int threads, std::uint32_t events) {
        threads = std::max(1, std::min(threads, connections));
        for (int t = 0; t < threads; ++t) {
            const int share = connections / threads + (t < connections % threads ? 1 : 0);
            m_groups.push_back(std::make_unique<Clients>(port, share, events));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));  // let the server admit them
    }
    // Runs work(group) on a thread per group until the time is up; the
    // counts the runs return, summed, and the time they took.
    template <typename Work>
    std::uint64_t Run(double seconds, Work work, double* elapsed) {
        const Clock::time_point start = Clock::now();
        const Clock::time_point end =
            start + std::chrono::duration_cast<Clock::duration>(
                        std::chrono::duration<double>(seconds));
        std::vector<std::uint64_t> counts(m_groups.size(), 0);
        std::vector<std::thread> pool;
        for (std::size_t g = 1; g < m_groups.size(); ++g) {
            pool.emplace_back([&, g] { counts[g] = work(*m_groups[g], end); });
        }
        counts[0] = work(*m_groups[0], end);
        for (std::thread& t : pool) t.join();
        *elapsed = Seconds(Clock::now() - start);
        std::uint64_t total = 0;
        for (std::uint64_t c : counts) total += c;
        return total;
    }

private:
    std::vector<std::unique_ptr<Clients>> m_groups;
};

// Ping-pong: every connection keeps one frame in flight.
Result PingPong(std::uint16_t port, int connections, int threads, std::size_t frameSize,
                double seconds) {
    const std::vector<char> frame = Frame(frameSize);
    Load load(port, connections, threads, EPOLLIN);
    auto work = [&](Clients& clients, Clock::time_point end) {
        const std::vector<int>& socks = clients.socks;
        std::vector<std::size_t> got(socks.size(), 0);
        for (int s : socks) ::send(s, frame.data(), frame.size(), MSG_NOSIGNAL);
        std::uint64_t replies = 0;
        std::vector<char> buf(1 << 16);
        epoll_event events[256];
        while (Clock::now() < end) {
            const int n = ::epoll_wait(clients.ep, events, 256, 100);
            for (int i = 0; i < n; ++i) {
                const std::uint32_t c = events[i].data.u32;
                const ssize_t r = ::recv(socks[c], buf.data(), buf.size(), 0);
                if (r <= 0) continue;
                got[c] += static_cast<std::size_t>(r);
                while (got[c] >= frameSize) {
                    got[c] -= frameSize;
                    ++replies;
                    ::send(socks[c], frame.data(), frame.size(), MSG_NOSIGNAL);
                }
            }
        }
        return replies;
    };
    double elapsed = 0;
    const std::uint64_t replies = load.Run(seconds, work, &elapsed);
    Result r;
    r.msgsPerSec = static_cast<double>(replies) / elapsed;
    r.mbPerSec = r.msgsPerSec * static_cast<double>(frameSize) * 2 / 1e6;  // both directions
    return r;
}

// One-way: the clients write frames as fast as the server takes them.
Result OneWay(Server& server, int connections, int threads, std::size_t frameSize,
              double seconds) {
    const std::vector<char> frame = Frame(frameSize);
    std::vector<char> block;
    while (block.size() + frameSize <= 65536) block.insert(block.end(), frame.begin(), frame.end());
    Load load(server.Port(), connections, threads, EPOLLOUT);
    auto work = [&](Clients& clients, Clock::time_point end) {
        const std::vector<int>& socks = clients.socks;
        std::vector<std::size_t> offset(socks.size(), 0);
        epoll_event events[256];
        while (Clock::now() < end) {
            const int n = ::epoll_wait(clients.ep, events, 256, 100);
            for (int i = 0; i < n; ++i) {
                const std::uint32_t c = events[i].data.u32;
                const ssize_t w = ::send(socks[c], block.data() + offset[c],
                                         block.size() - offset[c], MSG_NOSIGNAL);
                if (w > 0) offset[c] = (offset[c] + static_cast<std::size_t>(w)) % block.size();
            }
        }
        return std::uint64_t{0};
    };
    const std::uint64_t before = server.Frames();
    double elapsed = 0;
    load.Run(seconds, work, &elapsed);
    const std::uint64_t frames = server.Frames() - before;
    Result r;
    r.msgsPerSec = static_cast<double>(frames) / elapsed;
    r.mbPerSec = r.msgsPerSec * static_cast<double>(frameSize) / 1e6;
    return r;
}

long RssKiB() {
    long pages = 0;
    long rss = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &rss) != 2) rss = 0;
        std::fclose(f);
    }
    return rss * (::sysconf(_SC_PAGESIZE) / 1024);
}

void RaiseFileLimit() {
    rlimit r{};
    ::getrlimit(RLIMIT_NOFILE, &r);
    r.rlim_cur = r.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &r);
}

// Idle connections from a child process (the file limit is per process):
// connections that never sent, or (burst) that each sent one 2048-byte
// frame and then went quiet.
void IdleMemory(int count, bool burst) {
    RaiseFileLimit();
    zqm::SEngineSettings s;
    s.port = 0;
    s.startTimers = false;
    EngineServer server(true, s);
    const std::uint16_t port = server.Port();
    // Warm-up: one connection, so that one-time costs are not counted.
    {
        const int w = ConnectTo(port);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        ::close(w);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    const long before = RssKiB();
    int ready[2];
    int done[2];
    if (::pipe(ready) != 0 || ::pipe(done) != 0) return;
    const pid_t child = ::fork();
    if (child == 0) {
        RaiseFileLimit();
        std::vector<int> socks;
        for (int i = 0; i < count; ++i) {
            const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_port = htons(port);
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) break;
            socks.push_back(fd);
        }
        if (burst) {
            const std::vector<char> frame = Frame(2048);
            for (int fd : socks) ::send(fd, frame.data(), frame.size(), MSG_NOSIGNAL);
        }
        const int n = static_cast<int>(socks.size());
        [[maybe_unused]] ssize_t w = ::write(ready[1], &n, sizeof n);
        char c;
        [[maybe_unused]] ssize_t r = ::read(done[0], &c, 1);
        ::_exit(0);
    }
    int opened = 0;
    [[maybe_unused]] ssize_t r = ::read(ready[0], &opened, sizeof opened);
    const auto t0 = Clock::now();
    while (server.Net().GetSessionCount() < opened && Seconds(Clock::now() - t0) < 30) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const int admitted = server.Net().GetSessionCount();
    while (burst && server.Frames() < static_cast<std::uint64_t>(admitted) &&
           Seconds(Clock::now() - t0) < 30) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // all quiet
    const long after = RssKiB();
    const std::size_t ahead = zqm::platform::ReadAheadBuffersHeld();
    [[maybe_unused]] ssize_t w = ::write(done[1], "x", 1);
    ::waitpid(child, nullptr, 0);
    std::printf("Idle connections%s: %d admitted; server RSS %ld KiB -> %ld KiB; %.2f KiB per "
                "connection (goal < 16 KiB); 64 KiB read-ahead buffers held: %zu\n",
                burst ? " after one 2048-byte frame each" : "", admitted, before, after,
                admitted > 0 ? static_cast<double>(after - before) / admitted : 0.0, ahead);
}

void FlushLatency() {
    std::printf("\nLone 6-byte frame, echoed: round trip (10 samples)\n");
    for (bool coalesce : {false, true}) {
        zqm::SEngineSettings s;
        s.port = 0;
        s.coalesceSends = coalesce;
        EngineServer server(true, s);
        const std::vector<char> frame = Frame(6);
        const int c = ConnectTo(server.Port());
        ::fcntl(c, F_SETFL, ::fcntl(c, F_GETFL) & ~O_NONBLOCK);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        double total = 0;
        double worst = 0;
        for (int i = 0; i < 10; ++i) {
            const auto t0 = Clock::now();
            ::send(c, frame.data(), frame.size(), MSG_NOSIGNAL);
            char buf[6];
            ::recv(c, buf, sizeof buf, MSG_WAITALL);
            const double ms = Seconds(Clock::now() - t0) * 1000;
            total += ms;
            worst = std::max(worst, ms);
            std::this_thread::sleep_for(std::chrono::milliseconds(37));
        }
        ::close(c);
        std::printf("  %s\n      mean %7.2f ms, worst %7.2f ms\n", server.Settings().c_str(),
                    total / 10, worst);
    }
}

struct Options {
    double seconds = 1.0;
    // Measurements of each server per row, taken in turn (engine, counted,
    // delivered, same-arch, engine, ...); a row shows each server's median.
    // This machine's load swings within seconds: one measurement a server
    // can land on a burst that the other missed.
    int rounds = 3;
    // Quiet time before every measurement. A measurement right after a busy
    // one reads its server slower than one after a pause (a single
    // connection after 100 as little as half its rate): every server of
    // every row gets the same pause, so that no server's rate depends on
    // where it stands in the order.
    double settle = 2.5;
    int idle = 10000;
    int workers = 2;
    bool quick = false;
    // The only server to run ("engine", "counted", "delivered", "same-arch");
    // empty: all four.
    std::string server;
    bool dispatcher = true;
    bool each = false;  // print every measurement as it is taken
    std::string only;  // "mode:size:conns", comma-separated; empty: every row
    // The Asio server leaves the socket buffers to the system (on Linux,
    // tuned by the kernel as a connection needs): so does the engine here.
    int socketBuffer = -1;
    int spin = -1;  // the engine's spin wait in microseconds; -1: its default
    // Load generator threads a row's connections are split among.
    int clientThreads = 4;
};

// The engine's settings for the throughput rows.
zqm::SEngineSettings RowSettings(const Options& o) {
    zqm::SEngineSettings s;
    s.port = 0;
    s.coalesceSends = false;  // a ping-pong cannot wait for the 200 ms flush
    s.notifySendCompletion = false;
    // The Asio server sets TCP_NODELAY on its sockets: the engine runs with
    // the same socket option, so both answer alike.
    s.noDelay = true;
    s.startTimers = false;
    s.workers = o.workers;
    s.dispatcher = o.dispatcher;
    s.receiveBuffer = o.socketBuffer;
    s.sendBuffer = o.socketBuffer;
    if (o.spin >= 0) s.spinWaitMicros = static_cast<std::uint32_t>(o.spin);
    return s;
}

bool Selected(const Options& o, const char* mode, std::size_t size, int conns) {
    if (o.only.empty()) return true;
    const std::string row = std::string(mode) + ":" + std::to_string(size) + ":" + std::to_string(conns);
    return ("," + o.only + ",").find("," + row + ",") != std::string::npos;
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            std::printf(
                "Usage: zqm_net_bench [--seconds S] [--rounds N] [--settle S] [--idle N]\n"
                "                     [--workers N] [--quick]\n"
                "                     [--only ROWS] [--server NAME] [--engine-only] [--peer-only]\n"
                "                     [--no-dispatcher] [--spin US] [--client-threads N] [--each]\n"
                "Measures the engine against standalone-Asio servers of the same protocol\n"
                "(counted, delivered, and same-arch: the engine's own architecture):\n"
                "ping-pong and one-way throughput for 64, 1024 and 2048-byte frames with 1\n"
                "and 100 connections, memory per idle connection (N connections, default\n"
                "10000; also after one frame each), and the latency the 200 ms send flush\n"
                "adds to a lone frame. Ends with the lowest ratio against the peer of the\n"
                "goal: same-arch with the dispatcher, delivered with --no-dispatcher.\n"
                "  --seconds S       measuring time per measurement (default 1)\n"
                "  --rounds N        measurements of each server per row, taken in turn;\n"
                "                    a row shows each server's median (default 3)\n"
                "  --each            also print every measurement as it is taken\n"
                "  --settle S        quiet time before every measurement (default 2.5;\n"
                "                    0: none)\n"
                "  --workers N       engine worker threads, and Asio threads (default 2)\n"
                "  --client-threads N\n"
                "                    load generator threads a row's connections are split\n"
                "                    among, each with its own epoll (default 4)\n"
                "  --quick           rows with 1 KiB frames only, 1000 idle connections\n"
                "  --idle N          idle connections for the memory figure (0: skip it)\n"
                "  --only ROWS       these rows, e.g. one-way:64:100 or ping-pong:64:1,one-way:64:1\n"
                "                    (skips memory and latency)\n"
                "  --server NAME     run only this server (for profiling it): engine,\n"
                "                    counted, delivered or same-arch\n"
                "  --engine-only     the same as --server engine\n"
                "  --peer-only       the same as --server same-arch\n"
                "  --socket-buffer N engine socket buffer sizes (default -1: the system's\n"
                "                    own sizing, as the Asio server has; the agent's\n"
                "                    setting is 65536)\n"
                "  --no-dispatcher   callbacks on the worker threads instead of the\n"
                "                    dispatcher thread\n"
                "  --spin US         how long the engine's polling worker and dispatcher\n"
                "                    spin before they sleep (default: the engine's own,\n"
                "                    200; 0: never)\n");
            return 0;
        } else if (a == "--settle" && i + 1 < argc) {
            o.settle = std::atof(argv[++i]);
        } else if (a == "--seconds" && i + 1 < argc) {
            o.seconds = std::atof(argv[++i]);
        } else if (a == "--rounds" && i + 1 < argc) {
            o.rounds = std::atoi(argv[++i]);
            if (o.rounds < 1) {
                std::fprintf(stderr, "zqm_net_bench: --rounds takes a count of 1 or more\n");
                return 2;
            }
        } else if (a == "--idle" && i + 1 < argc) {
            o.idle = std::atoi(argv[++i]);
        } else if (a == "--workers" && i + 1 < argc) {
            o.workers = std::atoi(argv[++i]);
        } else if (a == "--client-threads" && i + 1 < argc) {
            o.clientThreads = std::atoi(argv[++i]);
            if (o.clientThreads < 1) {
                std::fprintf(stderr,
                             "zqm_net_bench: --client-threads takes a count of 1 or more\n");
                return 2;
            }
        } else if (a == "--only" && i + 1 < argc) {
            o.only = argv[++i];
        } else if (a == "--socket-buffer" && i + 1 < argc) {
            o.socketBuffer = std::atoi(argv[++i]);
        } else if (a == "--server" && i + 1 < argc) {
            o.server = argv[++i];
            if (o.server != "engine" && o.server != "counted" && o.server != "delivered" &&
                o.server != "same-arch") {
                std::fprintf(stderr,
                             "zqm_net_bench: --server takes engine, counted, delivered or "
                             "same-arch, not %s\n",
                             o.server.c_str());
                return 2;
            }
        } else if (a == "--engine-only") {
            o.server = "engine";
        } else if (a == "--peer-only") {
            o.server = "same-arch";
        } else if (a == "--each") {
            o.each = true;
        } else if (a == "--spin" && i + 1 < argc) {
            o.spin = std::atoi(argv[++i]);
            if (o.spin < 0) {
                std::fprintf(stderr, "zqm_net_bench: --spin takes microseconds, 0 or more\n");
                return 2;
            }
        } else if (a == "--no-dispatcher") {
            o.dispatcher = false;
        } else if (a == "--quick") {
            o.quick = true;
            o.idle = 1000;
        } else {
            std::fprintf(stderr, "zqm_net_bench: unknown argument %s (try --help)\n", a.c_str());
            return 2;
        }
    }
    RaiseFileLimit();
    // First, while the pools hold only what one warm-up connection needed:
    // the rows below grow them (pools never shrink).
    if (o.only.empty() && o.idle > 0) {
        IdleMemory(o.idle, false);
        IdleMemory(o.idle, true);
    }
    {
        const zqm::SEngineSettings s = RowSettings(o);
        std::printf("\nEngine settings in every row: %s\n", SettingsText(s).c_str());
        std::printf("Asio servers: %d I/O threads, TCP_NODELAY; counted = frames looked at in\n"
                    "place (the ceiling); delivered = each frame handed to the handler on the\n"
                    "thread that read it, as a message of its own; same-arch = each read's\n"
                    "frames handed as pooled messages to one application thread that runs every\n"
                    "handler and writes the replies (the engine's architecture), plus that thread\n",
                    s.workers);
        std::printf("Load generator: up to %d threads, the connections split among them\n",
                    o.clientThreads);
        std::printf("Each rate: the median of %d measurement%s of %.1f s, the servers taken in "
                    "turn\n",
                    o.rounds, o.rounds == 1 ? "" : "s", o.seconds);
    }
    std::printf("\n%-9s %6s %5s | %-11s | %-19s | %-19s | %-19s\n", "", "", "", "engine",
                "asio counted", "asio delivered", "asio same-arch");
    std::printf("%-9s %6s %5s | %11s | %11s %7s | %11s %7s | %11s %7s\n", "mode", "frame",
                "conns", "msgs/s", "msgs/s", "ratio", "msgs/s", "ratio", "msgs/s", "ratio");
    double lowestSameArch = 0;
    double lowestDelivered = 0;
    bool anyRow = false;
    const std::vector<std::size_t> sizes = o.quick ? std::vector<std::size_t>{1024}
                                                   : std::vector<std::size_t>{64, 1024, 2048};
    for (const char* mode : {"ping-pong", "one-way"}) {
        const bool echo = std::strcmp(mode, "ping-pong") == 0;
        for (std::size_t size : sizes) {
            for (int conns : {1, 100}) {
                if (!Selected(o, mode, size, conns)) continue;
                const zqm::SEngineSettings s = RowSettings(o);
                auto once = [&](Server& server) {
                    if (o.settle > 0)
                        std::this_thread::sleep_for(std::chrono::duration<double>(o.settle));
                    return echo ? PingPong(server.Port(), conns, o.clientThreads, size, o.seconds)
                                : OneWay(server, conns, o.clientThreads, size, o.seconds);
                };
                // Even after the pause, a row's first measurement reads its
                // server slower than the ones after it, whichever server it is
                // (one-way with 100 connections, a server against itself: 0.92
                // of its later rate on average, 0.84 to 1.02): the system grows
                // to the row's load during it. So a row starts with one that is
                // not counted.
                bool warm = false;
                auto measure = [&](Server& server) {
                    if (!warm) {
                        once(server);
                        warm = true;
                    }
                    return once(server);
                };
                Rounds engineRounds;
                Rounds countedRounds;
                Rounds deliveredRounds;
                Rounds sameArchRounds;
                for (int round = 0; round < o.rounds; ++round) {
                    auto take = [&](const char* name, Server& server, Rounds& rounds) {
                        const Result r = measure(server);
                        rounds.Add(r);
                        if (o.each) {
                            std::printf("  %s %zu %d, %s: %.0f msgs/s\n", mode, size, conns, name,
                                        r.msgsPerSec);
                        }
                    };
                    auto runs = [&](const char* name) {
                        return o.server.empty() || o.server == name;
                    };
                    if (runs("engine")) {
                        EngineServer server(echo, s);
                        take("engine", server, engineRounds);
                    }
                    if (runs("counted")) {
                        AsioServer server(echo, s.workers, false);
                        take("asio counted", server, countedRounds);
                    }
                    if (runs("delivered")) {
                        AsioServer server(echo, s.workers, true);
                        take("asio delivered", server, deliveredRounds);
                    }
                    if (runs("same-arch")) {
                        bench::AppThreadAsioServer server(echo, s.workers);
                        take("asio same-arch", server, sameArchRounds);
                    }
                }
                const Result ours = engineRounds.Median();
                const Result counted = countedRounds.Median();
                const Result delivered = deliveredRounds.Median();
                const Result sameArch = sameArchRounds.Median();
                auto ratio = [&](const Result& r) {
                    return r.msgsPerSec > 0 ? ours.msgsPerSec / r.msgsPerSec : 0.0;
                };
                std::printf("%-9s %6zu %5d | %11.0f | %11.0f %6.2fx | %11.0f %6.2fx | %11.0f "
                            "%6.2fx\n",
                            mode, size, conns, ours.msgsPerSec, counted.msgsPerSec,
                            ratio(counted), delivered.msgsPerSec, ratio(delivered),
                            sameArch.msgsPerSec, ratio(sameArch));
                std::fflush(stdout);
                if (o.server.empty()) {
                    lowestSameArch = anyRow ? std::min(lowestSameArch, ratio(sameArch))
                                            : ratio(sameArch);
                    lowestDelivered = anyRow ? std::min(lowestDelivered, ratio(delivered))
                                             : ratio(delivered);
                    anyRow = true;
                }
            }
        }
    }
    if (o.only.empty()) FlushLatency();
    // One line per goal, last, for scripts: the dispatcher is measured
    // against the peer of its own architecture, the engine without one
    // against the delivering peer.
    if (anyRow) {
        std::printf("\n");
        if (o.dispatcher) {
            std::printf("lowest ratio, dispatcher on vs same-architecture peer: %.2fx\n",
                        lowestSameArch);
        } else {
            std::printf("lowest ratio, dispatcher off vs delivered peer: %.2fx\n", lowestDelivered);
        }
    }
    return 0;
}
