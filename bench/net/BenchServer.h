#pragma once
// The servers the network benchmark measures: each listens on a loopback
// port of its own and counts the frames its handlers saw.
// Threads: Port and Frames from the benchmark's thread while the server's
// own threads run. Owns: its threads and connections.
#include <cstdint>

namespace bench {

class Server {
public:
    virtual ~Server() = default;
    virtual std::uint16_t Port() = 0;
    virtual std::uint64_t Frames() = 0;
};

}  // namespace bench
