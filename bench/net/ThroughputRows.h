#pragma once
// The throughput table: ping-pong and one-way rows (frame size, connection
// count), each server measured in turn, every row printed as it is done.
// Runs on the benchmark's thread; a server is started for each measurement
// (the first of a row also takes the row's uncounted warm-up) and stopped
// after it.
#include "bench/net/BenchOptions.h"

namespace bench {

// The engine's lowest rate ratios against the same-architecture and the
// delivering peer, over the rows in which all four servers ran; any: there
// was such a row.
struct LowestRatios {
    bool any = false;
    double sameArch = 0;
    double delivered = 0;
};

// Prints the settings the rows run with, the table's heading and the rows
// o selects.
LowestRatios ThroughputRows(const Options& o);

}  // namespace bench
