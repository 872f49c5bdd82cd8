#pragma once
// SServingSession: a connection that only serves files: every body of the
// 0x300 family goes to its transfer endpoint (listings, files, log
// deletions, pings), its send completions drive the send pump, and every
// other family is ignored. zqm-manager serves an update run's files through
// it, and the tests serve shares through it.
//
// Threads: as SSession; OnPacket and OnSendCompleted on the dispatcher
// thread. Owns: its transfer lock and endpoint; the shares, the counters
// and the log belong to the caller.
#include <mutex>

#include "agent/transfer/STransferEndpoint.h"
#include "net/listen/SManagedSession.h"

namespace zqm {

class SServingSession final : public SManagedSession {
public:
    SServingSession(SShareList& shares, const char* baseFolder, SServeCounters* counters,
                    SLog* log);

    void OnPacket(SPacket* packet) override;
    void OnSendCompleted() override;

    STransferEndpoint& Transfer() { return m_transfer; }

private:
    std::recursive_mutex m_transferLock;
    STransferEndpoint m_transfer;
};

}  // namespace zqm
