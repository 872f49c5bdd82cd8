#pragma once
// SSessionFactory: where the engine gets its connections and hands them
// back. Slots 1 to 5 are the implementing class's; the statistics slots do
// nothing by default.
// Threads: Allocate and Free run on the acceptor, a worker or the caller of
// Connect; Refused on the acceptor; the other callbacks on the dispatcher
// thread (or a worker thread when there is no dispatcher).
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
    // An accepted socket closed at once, before it became a connection (the
    // address filter or no free connection): the peer's address in network
    // order, 0 when it could not be read (the peer had gone already).
    virtual void Refused(std::uint32_t /*address*/) {}
};

}  // namespace zqm
