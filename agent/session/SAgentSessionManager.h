#pragma once
// SAgentSessionManager: the agent's session factory. It builds SAgentSession
// objects, reports every listed service to a manager that connects, and
// tells the update run when its outbound connection has ended; a recycled
// connection's transfer state is reset (a file being sent is closed, a
// fetch is forgotten, its partly written file left under ".update").
// Threads: as SSessionManager. Owns: what SSessionManager owns; the agent
// service belongs to the caller.
#include "net/listen/SSessionManager.h"

namespace zqm {

class SAgentService;

class SAgentSessionManager final : public SSessionManager {
public:
    explicit SAgentSessionManager(SAgentService& service) : m_service(service) {}

    SManagedSession* CreateSession() override;
    void OnConnected(SManagedSession* session) override;
    void OnOutboundEnded(SManagedSession* session) override;
    // Both transfer roles of a recycled connection go back to idle.
    void OnReset(SManagedSession* session) override;

private:
    SAgentService& m_service;
};

}  // namespace zqm
