#pragma once
// The network benchmark's options.
#include <string>

namespace bench {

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

}  // namespace bench
