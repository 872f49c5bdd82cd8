#pragma once
// SSessionFactory: where the engine gets its connections and hands them
// back. Slots 1 to 5 are the implementing class's; the statistics slots do
// nothing by default.
// Threads: Allocate and Free run on the acceptor, a worker or the caller of
// Connect; the other callbacks on the dispatcher thread (or a worker thread
// when there is no dispatcher).
#include <cstdint>

#include "net/stats/SStatistics.h"

namespace zqm {

class SSession;

class SSessionFactory {
public:
    virtual ~SSessionFactory() = default;
    virtual SSession* Allocate(std::uint32_t factoryArgument) = 0;
    virtual void Free(SSession* session) = 0;
    virtual void Connected(SSession* session) = 0;
    virtual void AcceptedDisconnected(SSession* session) = 0;
    virtual void OutboundDisconnected(SSession* session) = 0;
    virtual void AcceptedStatistics(const SStatsSnapshot&) {}
    virtual void OutboundStatistics(const SStatsSnapshot&) {}
};

}  // namespace zqm
