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

int main(int argc, char** argv) {
    bench::Options o;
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
