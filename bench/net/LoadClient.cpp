#include "bench/net/LoadClient.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

#include "bench/net/BenchFrame.h"

namespace bench {

namespace {

// One thread's connections, watched by one epoll for the given events (the
// event data is the connection's index); closed at the end.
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

// A row's connections in their groups, one group per thread.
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
        const Clock::time_point end = start + std::chrono::duration_cast<Clock::duration>(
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

}  // namespace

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

Result OneWay(Server& server, int connections, int threads, std::size_t frameSize, double seconds) {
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

}  // namespace bench
