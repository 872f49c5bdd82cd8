// zqm_net_bench: length-prefixed ping-pong and one-way throughput served by
// the engine and by small standalone-Asio servers, in the same run; memory
// per idle connection with 10,000 connections; the latency the 200 ms send
// flush adds to a lone small frame.
//
// Usage: zqm_net_bench --help
//
// The pieces: LoadClient (the load generator), EngineServer, AsioServer and
// AppThreadAsioServer (the servers measured), ThroughputRows (the table),
// IdleMemory and FlushLatency (the memory and latency figures).
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/net/BenchOptions.h"
#include "bench/net/FlushLatency.h"
#include "bench/net/IdleMemory.h"
#include "bench/net/ThroughputRows.h"

namespace {

using bench::Options;
using bench::OptionSpec;

constexpr const char* kUsage =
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
    "goal: same-arch with the dispatcher, delivered with --no-dispatcher.\n";

// Setters of the options that take any number.
template <int Options::*Field>
std::string SetInt(Options& o, const char* a) {
    o.*Field = std::atoi(a);
    return std::string();
}

template <double Options::*Field>
std::string SetDouble(Options& o, const char* a) {
    o.*Field = std::atof(a);
    return std::string();
}

// The options in the order the help lists them.
constexpr OptionSpec kOptions[] = {
    {"--seconds", "S", "measuring time per measurement (default 1)", SetDouble<&Options::seconds>},
    {"--rounds", "N",
     "measurements of each server per row, taken in turn;\n"
     "a row shows each server's median (default 3)",
     [](Options& o, const char* a) {
         o.rounds = std::atoi(a);
         return std::string(o.rounds < 1 ? "--rounds takes a count of 1 or more" : "");
     }},
    {"--each", nullptr, "also print every measurement as it is taken",
     [](Options& o, const char*) {
         o.each = true;
         return std::string();
     }},
    {"--settle", "S",
     "quiet time before every measurement (default 2.5;\n"
     "0: none)",
     SetDouble<&Options::settle>},
    {"--workers", "N", "engine worker threads, and Asio threads (default 2)",
     SetInt<&Options::workers>},
    {"--client-threads", "N",
     "load generator threads a row's connections are split\n"
     "among, each with its own epoll (default 4)",
     [](Options& o, const char* a) {
         o.clientThreads = std::atoi(a);
         return std::string(o.clientThreads < 1 ? "--client-threads takes a count of 1 or more"
                                                : "");
     }},
    {"--quick", nullptr, "rows with 1 KiB frames only, 1000 idle connections",
     [](Options& o, const char*) {
         o.quick = true;
         o.idle = 1000;
         return std::string();
     }},
    {"--idle", "N", "idle connections for the memory figure (0: skip it)", SetInt<&Options::idle>},
    {"--only", "ROWS",
     "these rows, e.g. one-way:64:100 or ping-pong:64:1,one-way:64:1\n"
     "(skips memory and latency)",
     [](Options& o, const char* a) {
         o.only = a;
         return std::string();
     }},
    {"--server", "NAME",
     "run only this server (for profiling it): engine,\n"
     "counted, delivered or same-arch",
     [](Options& o, const char* a) {
         o.server = a;
         if (o.server != "engine" && o.server != "counted" && o.server != "delivered" &&
             o.server != "same-arch") {
             return "--server takes engine, counted, delivered or same-arch, not " + o.server;
         }
         return std::string();
     }},
    {"--engine-only", nullptr, "the same as --server engine",
     [](Options& o, const char*) {
         o.server = "engine";
         return std::string();
     }},
    {"--peer-only", nullptr, "the same as --server same-arch",
     [](Options& o, const char*) {
         o.server = "same-arch";
         return std::string();
     }},
    {"--socket-buffer", "N",
     "engine socket buffer sizes (default -1: the system's\n"
     "own sizing, as the Asio server has; the agent's\n"
     "setting is 65536)",
     SetInt<&Options::socketBuffer>},
    {"--no-dispatcher", nullptr,
     "callbacks on the worker threads instead of the\n"
     "dispatcher thread",
     [](Options& o, const char*) {
         o.dispatcher = false;
         return std::string();
     }},
    {"--spin", "US",
     "how long the engine's polling worker and dispatcher\n"
     "spin before they sleep (default: the engine's own,\n"
     "200; 0: never)",
     [](Options& o, const char* a) {
         o.spin = std::atoi(a);
         return std::string(o.spin < 0 ? "--spin takes microseconds, 0 or more" : "");
     }},
};

}  // namespace

int main(int argc, char** argv) {
    Options o;
    int exitCode = 0;
    if (!bench::ParseOptions(kOptions, kUsage, argc, argv, &o, &exitCode)) return exitCode;
    bench::RaiseFileLimit();
    // First, while the pools hold only what one warm-up connection needed:
    // the rows below grow them (pools never shrink).
    if (o.only.empty() && o.idle > 0) {
        bench::IdleMemory(o.idle, false);
        bench::IdleMemory(o.idle, true);
    }
    const bench::LowestRatios lowest = bench::ThroughputRows(o);
    if (o.only.empty()) bench::FlushLatency();
    // One line per goal, last, for scripts: the dispatcher is measured
    // against the peer of its own architecture, the engine without one
    // against the delivering peer.
    if (lowest.any) {
        std::printf("\n");
        if (o.dispatcher) {
            std::printf("lowest ratio, dispatcher on vs same-architecture peer: %.2fx\n",
                        lowest.sameArch);
        } else {
            std::printf("lowest ratio, dispatcher off vs delivered peer: %.2fx\n",
                        lowest.delivered);
        }
    }
    return 0;
}
