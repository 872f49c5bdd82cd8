#include "agent/session/SAgentService.h"

#include <memory>

#include "agent/session/SAgentSession.h"
#include "agent/session/SAgentSessionManager.h"
#include "agent/update/SUpdater.h"
#include "net/engine/SEngine.h"

namespace zqm {

SAgentService::SAgentService(SServiceList& services, SShareList& shares, SUpdater& updater,
                             const SServiceControl& control)
    : SAgentNetwork(std::make_unique<SAgentSessionManager>(*this)),
      m_shares(shares),
      m_updater(updater),
      m_serviceCommands(services, updater.List(), control),
      m_consoleCommands(m_serviceCommands) {
    m_serviceCommands.SetBroadcaster(
        [this](const void* body, std::uint32_t size) { Broadcast(body, size); });
    m_serviceCommands.SetLog(&m_engineLog);
    // Every session of this network is built by SAgentSessionManager.
    m_updater.AttachNetwork(this, [](SManagedSession* session) -> SUpdateSource* {
        return static_cast<SAgentSession*>(session);
    });
}

SAgentService::~SAgentService() { StopEngine(*this); }

void SAgentService::ReportServiceStates() { m_serviceCommands.TickServiceStates(); }

bool SAgentService::UpdateInProgress() { return m_updater.UpdateInProgress(); }

}  // namespace zqm
