#pragma once
// Traffic statistics of an SAgent: the period record filled while extended
// statistics is on, the counters since construction, and the snapshot the
// statistics timer computes at the end of each period. Also the traffic
// line written when a connection ends.
// Threads: the records are guarded by the agent's statistics lock; the
// functions here are pure.
#include <cstdint>
#include <string>

namespace zqm {

class SSession;

struct SStatsRecord {
    std::uint32_t start = 0;
    std::int32_t minimum = 0;
    std::int32_t maximum = 0;
    std::uint32_t connectionsSeen = 0;
    std::uint32_t acceptAttempts = 0;
    std::uint32_t connects = 0;
    std::uint32_t disconnects = 0;
    std::int64_t connectionTime = 0;
    std::uint64_t bytesReceived = 0;
    std::uint64_t bytesSent = 0;
};

struct SStatsSnapshot {
    SStatsRecord period;
    std::uint32_t elapsed = 0;
    double averageConnections = 0;
    std::int64_t averageConnectionTime = 0;
    std::uint64_t bytesReceivedPerSecond = 0;
    std::uint64_t bytesSentPerSecond = 0;
    std::uint64_t bytesReceivedPerConnectionSecond = 0;
    std::uint64_t bytesSentPerConnectionSecond = 0;
};

// Computes the derived values of a closed period ending at now.
SStatsSnapshot ComputeSnapshot(const SStatsRecord& period, std::uint32_t now);

// "%.3d:%.2d:%.2d:%.3d" of a duration in milliseconds.
std::string FormatElapsed(std::uint32_t elapsedMs);

// "T=%s, RC=%I64d,RCS=%u, RB=%I64d,RBS=%u, SC=%I64d,SCS=%u, SB=%I64d,SBS=%u"
// for a connection that lasted elapsedMs.
std::string FormatTrafficLine(std::uint32_t elapsedMs, std::uint64_t framesReceived,
                              std::uint64_t bytesReceived, std::uint64_t framesSent,
                              std::uint64_t bytesSent);

}  // namespace zqm
