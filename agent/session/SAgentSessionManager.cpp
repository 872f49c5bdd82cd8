#include "agent/session/SAgentSessionManager.h"

#include "agent/session/SAgentService.h"
#include "agent/session/SAgentSession.h"
#include "agent/update/SUpdater.h"

namespace zqm {

SManagedSession* SAgentSessionManager::CreateSession() { return new SAgentSession(m_service); }

void SAgentSessionManager::OnConnected(SManagedSession* session) {
    m_service.ServiceCommands().ReportAll(*session);
}

void SAgentSessionManager::OnOutboundEnded(SManagedSession* session) {
    m_service.Updater().UpdateSessionClosed(session);
}

void SAgentSessionManager::OnReset(SManagedSession* session) {
    // The cast relies on CreateSession building nothing but SAgentSession; another session class
    // there would break it.
    static_cast<SAgentSession*>(session)->Transfer().Reset();
}

}  // namespace zqm
