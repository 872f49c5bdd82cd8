#include "agent/transfer/SessionFlush.h"

#include <mutex>

#include "net/session/SAgent.h"
#include "net/session/SSession.h"
#include "net/session/SWorker.h"

namespace zqm {

void FlushSession(SSession& session) {
    SAgent* agent = session.Agent();
    if (agent == nullptr || agent->m_worker == nullptr) return;
    std::lock_guard<std::recursive_mutex> guard(session.m_lock);
    while (session.m_pendingSends.load() < agent->m_settings.maxPendingSends && session.IsOpen()) {
        SSendContext* batch = session.m_sendQueue.TakeAny();
        if (batch == nullptr) break;
        session.m_pendingSends.fetch_add(1);
        agent->m_worker->Send(&session, batch);
    }
}

}  // namespace zqm
