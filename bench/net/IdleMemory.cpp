#include "bench/net/IdleMemory.h"

#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "bench/net/BenchFrame.h"
#include "bench/net/EngineServer.h"
#include "bench/net/LoadClient.h"
#include "platform/CompletionPort.h"

namespace bench {

namespace {

long RssKiB() {
    long pages = 0;
    long rss = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &rss) != 2) rss = 0;
        std::fclose(f);
    }
    return rss * (::sysconf(_SC_PAGESIZE) / 1024);
}

}  // namespace

void RaiseFileLimit() {
    rlimit r{};
    ::getrlimit(RLIMIT_NOFILE, &r);
    r.rlim_cur = r.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &r);
}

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
    std::printf(
        "Idle connections%s: %d admitted; server RSS %ld KiB -> %ld KiB; %.2f KiB per "
        "connection (goal < 16 KiB); 64 KiB read-ahead buffers held: %zu\n",
        burst ? " after one 2048-byte frame each" : "", admitted, before, after,
        admitted > 0 ? static_cast<double>(after - before) / admitted : 0.0, ahead);
}

}  // namespace bench
