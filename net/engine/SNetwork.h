#pragma once
// SNetwork: the engine object: the worker pool, the dispatcher, the flush,
// idle and statistics timers and the address filter, with the virtual
// interface the application uses. SAgentNetwork builds the agent's service
// on it.
// Threads: constructed and destroyed on the main thread; the virtual
// operations may be called from any thread once started.
// Owns: every member (threads are stopped and ports closed on destruction).
#include <cstdint>

#include "net/dispatch/SDispatcher.h"
#include "net/listen/SAddressFilter.h"
#include "net/session/SWorker.h"
#include "net/timer/SFlushTimer.h"
#include "net/timer/SIdleTimer.h"
#include "net/timer/SStatsTimer.h"

namespace zqm {

// Makes sure the global pools are built before (and so destroyed after)
// the engine objects that give elements back to them.
struct SPoolsAnchor {
    SPoolsAnchor();
};

class SNetwork {
public:
    SNetwork() = default;
    virtual ~SNetwork();
    SNetwork(const SNetwork&) = delete;
    SNetwork& operator=(const SNetwork&) = delete;

    virtual void CloseAllSessions() {}
    virtual bool IsAccepting() { return false; }
    virtual bool StartAccepting() { return true; }
    virtual void StopAccepting() {}
    virtual int GetSessionCount() { return 0; }
    virtual int GetMaxSessions() { return 0; }
    virtual void SetMaxSessions(int) {}

    SPoolsAnchor m_poolsAnchor;
    SWorker m_worker;
    SDispatcher m_dispatcher;
    SFlushTimer m_flushTimer;
    SIdleTimer m_idleTimer;
    SStatsTimer m_statsTimer;
    SAddressFilter m_filter;
    std::uint32_t m_reserved = 0;
};

}  // namespace zqm
