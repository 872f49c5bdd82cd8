#pragma once
// The load generator: a row's connections split among up to `threads`
// threads (the first ones take one more when they do not split evenly),
// each with an epoll of its own. One thread for 100 connections would bound
// what any server can show: at about 150 k ping-pong round trips per second
// that thread is busy all the time, whichever server answers.
// Threads: each run starts its threads and joins them before it returns.
// Owns: the connections of a run, closed at its end.
#include <cstddef>
#include <cstdint>

#include "bench/net/BenchServer.h"

namespace bench {

// What one measurement found.
struct Result {
    double msgsPerSec = 0;
    double mbPerSec = 0;
};

// A loopback connection to port with TCP_NODELAY, non-blocking; exits the
// benchmark with a message when it cannot connect.
int ConnectTo(std::uint16_t port);

// Ping-pong: every connection keeps one frame in flight; the rate counts
// replies, the bytes both directions.
Result PingPong(std::uint16_t port, int connections, int threads, std::size_t frameSize,
                double seconds);

// One-way: the clients write frames as fast as the server takes them; the
// rate counts the frames the server's handlers saw.
Result OneWay(Server& server, int connections, int threads, std::size_t frameSize, double seconds);

}  // namespace bench
