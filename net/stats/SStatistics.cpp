/*
 * Turns traffic counters into averages, rates and log text. ComputeSnapshot derives its figures
 * from a copy of the period record, while FormatTrafficLine takes plain totals and gets its
 * duration from FormatElapsed. Rates divide by whole seconds and stay 0 when there are none.
 */
#include "net/stats/SStatistics.h"

#include <cinttypes>
#include <cstdio>

namespace zqm {

SStatsSnapshot ComputeSnapshot(const SStatsRecord& period, std::uint32_t now) {
    SStatsSnapshot s;
    s.period = period;
    // Unsigned subtraction survives one wrap of the tick count: start 4294967290 and now 10 give
    // 16.
    s.elapsed = now - period.start;
    const std::uint32_t seconds = s.elapsed / 1000;
    // Under 1000 ms the derived values keep their zeros, so no division below meets a zero elapsed
    // or seconds.
    if (seconds == 0) return s;
    // Connection time is summed over connections: 600000 ms within a 300000 ms period average 2.0
    // connections.
    s.averageConnections =
        static_cast<double>(period.connectionTime) / static_cast<double>(s.elapsed);
    s.averageConnectionTime =
        period.connectionsSeen == 0 ? 0 : period.connectionTime / period.connectionsSeen;
    s.bytesReceivedPerSecond = period.bytesReceived / seconds;
    s.bytesSentPerSecond = period.bytesSent / seconds;
    const std::int64_t connectionSeconds = period.connectionTime / 1000;
    // Below one full connection second, the per-connection rates stay 0.
    if (connectionSeconds > 0) {
        s.bytesReceivedPerConnectionSecond =
            period.bytesReceived / static_cast<std::uint64_t>(connectionSeconds);
        s.bytesSentPerConnectionSecond =
            period.bytesSent / static_cast<std::uint64_t>(connectionSeconds);
    }
    return s;
}

std::string FormatElapsed(std::uint32_t elapsedMs) {
    char text[64];
    // For example, 3723004 ms gives 001:02:03:004.
    std::snprintf(text, sizeof text, "%.3d:%.2d:%.2d:%.3d", static_cast<int>(elapsedMs / 3600000u),
                  static_cast<int>((elapsedMs % 3600000u) / 60000u),
                  static_cast<int>((elapsedMs % 60000u) / 1000u),
                  static_cast<int>(elapsedMs % 1000u));
    return text;
}

std::string FormatTrafficLine(std::uint32_t elapsedMs, std::uint64_t framesReceived,
                              std::uint64_t bytesReceived, std::uint64_t framesSent,
                              std::uint64_t bytesSent) {
    const std::uint32_t s = elapsedMs / 1000u;
    auto perSecond = [s](std::uint64_t v) -> unsigned {
        return s == 0 ? 0u : static_cast<unsigned>(v / s);
    };
    char line[512];
    std::snprintf(line, sizeof line,
                  "T=%s, RC=%" PRId64 ",RCS=%u, RB=%" PRId64 ",RBS=%u, SC=%" PRId64
                  ",SCS=%u, SB=%" PRId64 ",SBS=%u",
                  FormatElapsed(elapsedMs).c_str(), static_cast<std::int64_t>(framesReceived),
                  perSecond(framesReceived), static_cast<std::int64_t>(bytesReceived),
                  perSecond(bytesReceived), static_cast<std::int64_t>(framesSent),
                  perSecond(framesSent), static_cast<std::int64_t>(bytesSent),
                  perSecond(bytesSent));
    return line;
}

}  // namespace zqm
