/*
 * Fills a connection's send queue and hands the waiting batches to its worker, all under the
 * connection's lock.
 */
#include "agent/transfer/SessionFlush.h"

#include <mutex>

#include "net/framing/SPacket.h"
#include "net/session/SAgent.h"
#include "net/session/SSession.h"
#include "net/session/SWorker.h"

namespace zqm {

void FlushSession(SSession& session) {
    SAgent* agent = session.Agent();
    if (agent == nullptr || agent->m_worker == nullptr) return;
    std::lock_guard<std::recursive_mutex> guard(session.m_lock);
    // Stops at the pending-send limit: with a limit of 2 and one send pending, one batch goes out
    // and the rest stays queued.
    while (session.m_pendingSends.load() < agent->m_settings.maxPendingSends && session.IsOpen()) {
        SSendContext* batch = session.m_sendQueue.TakeAny();
        if (batch == nullptr) break;
        // Counted before the hand-over, so the count already includes this batch while Send runs.
        session.m_pendingSends.fetch_add(1);
        agent->m_worker->Send(&session, batch);
    }
}

void QueueFrame(SSession& session, SPacket* packet) {
    std::lock_guard<std::recursive_mutex> guard(session.m_lock);
    if (!session.IsOpen() || session.Agent() == nullptr) {
        DropPacketRef(packet);
        return;
    }
    session.m_sendQueue.Append(packet);
}

void QueueData(SSession& session, const void* payload, unsigned n) {
    // An oversized payload is dropped without a report to the caller.
    if (n > kMaxPayload) return;
    SPacket* packet = BuildPacket(payload, n);
    if (packet != nullptr) QueueFrame(session, packet);
}

}  // namespace zqm
