#include "bench/net/ThroughputRows.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "bench/net/AppThreadAsioServer.h"
#include "bench/net/AsioServer.h"
#include "bench/net/EngineServer.h"
#include "bench/net/LoadClient.h"
#include "bench/net/Rounds.h"

namespace bench {

namespace {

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
    const std::string row =
        std::string(mode) + ":" + std::to_string(size) + ":" + std::to_string(conns);
    return ("," + o.only + ",").find("," + row + ",") != std::string::npos;
}

void PrintHeading(const Options& o) {
    const zqm::SEngineSettings s = RowSettings(o);
    std::printf("\nEngine settings in every row: %s\n", SettingsText(s).c_str());
    std::printf(
        "Asio servers: %d I/O threads, TCP_NODELAY; counted = frames looked at in\n"
        "place (the ceiling); delivered = each frame handed to the handler on the\n"
        "thread that read it, as a message of its own; same-arch = each read's\n"
        "frames handed as pooled messages to one application thread that runs every\n"
        "handler and writes the replies (the engine's architecture), plus that thread\n",
        s.workers);
    std::printf("Load generator: up to %d threads, the connections split among them\n",
                o.clientThreads);
    std::printf(
        "Each rate: the median of %d measurement%s of %.1f s, the servers taken in "
        "turn\n",
        o.rounds, o.rounds == 1 ? "" : "s", o.seconds);
    std::printf("\n%-9s %6s %5s | %-11s | %-19s | %-19s | %-19s\n", "", "", "", "engine",
                "asio counted", "asio delivered", "asio same-arch");
    std::printf("%-9s %6s %5s | %11s | %11s %7s | %11s %7s | %11s %7s\n", "mode", "frame", "conns",
                "msgs/s", "msgs/s", "ratio", "msgs/s", "ratio", "msgs/s", "ratio");
}

// Each server's median rate in one row (zero for a server not run).
struct RowMedians {
    Result engine;
    Result counted;
    Result delivered;
    Result sameArch;
};

RowMedians MeasureRow(const Options& o, const char* mode, std::size_t size, int conns) {
    const bool echo = std::strcmp(mode, "ping-pong") == 0;
    const zqm::SEngineSettings s = RowSettings(o);
    auto once = [&](Server& server) {
        if (o.settle > 0) std::this_thread::sleep_for(std::chrono::duration<double>(o.settle));
        return echo ? PingPong(server.Port(), conns, o.clientThreads, size, o.seconds)
                    : OneWay(server, conns, o.clientThreads, size, o.seconds);
    };
    // Even after the pause, a row's first measurement reads its server
    // slower than the ones after it, whichever server it is (one-way with
    // 100 connections, a server against itself: 0.92 of its later rate on
    // average, 0.84 to 1.02): the system grows to the row's load during it.
    // So a row starts with one that is not counted.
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
    auto take = [&](const char* name, Server& server, Rounds& rounds) {
        const Result r = measure(server);
        rounds.Add(r);
        if (o.each) {
            std::printf("  %s %zu %d, %s: %.0f msgs/s\n", mode, size, conns, name, r.msgsPerSec);
        }
    };
    auto runs = [&](const char* name) { return o.server.empty() || o.server == name; };
    for (int round = 0; round < o.rounds; ++round) {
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
            AppThreadAsioServer server(echo, s.workers);
            take("asio same-arch", server, sameArchRounds);
        }
    }
    return RowMedians{engineRounds.Median(), countedRounds.Median(), deliveredRounds.Median(),
                      sameArchRounds.Median()};
}

}  // namespace

LowestRatios ThroughputRows(const Options& o) {
    PrintHeading(o);
    LowestRatios lowest;
    const std::vector<std::size_t> sizes =
        o.quick ? std::vector<std::size_t>{1024} : std::vector<std::size_t>{64, 1024, 2048};
    for (const char* mode : {"ping-pong", "one-way"}) {
        for (std::size_t size : sizes) {
            for (int conns : {1, 100}) {
                if (!Selected(o, mode, size, conns)) continue;
                const RowMedians m = MeasureRow(o, mode, size, conns);
                auto ratio = [&](const Result& r) {
                    return r.msgsPerSec > 0 ? m.engine.msgsPerSec / r.msgsPerSec : 0.0;
                };
                std::printf(
                    "%-9s %6zu %5d | %11.0f | %11.0f %6.2fx | %11.0f %6.2fx | %11.0f "
                    "%6.2fx\n",
                    mode, size, conns, m.engine.msgsPerSec, m.counted.msgsPerSec, ratio(m.counted),
                    m.delivered.msgsPerSec, ratio(m.delivered), m.sameArch.msgsPerSec,
                    ratio(m.sameArch));
                std::fflush(stdout);
                if (o.server.empty()) {
                    lowest.sameArch = lowest.any ? std::min(lowest.sameArch, ratio(m.sameArch))
                                                 : ratio(m.sameArch);
                    lowest.delivered = lowest.any ? std::min(lowest.delivered, ratio(m.delivered))
                                                  : ratio(m.delivered);
                    lowest.any = true;
                }
            }
        }
    }
    return lowest;
}

}  // namespace bench
