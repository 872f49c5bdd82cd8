#pragma once
// SAgentService: the agent's one network service object, the engine of
// SAgentNetwork with the agent's application on it: its session factory
// (SAgentSessionManager), the service and console commands, and the agent
// tick's two questions (which services changed, is an update run going on).
// ZQ_MClient builds it and never starts it; ZQM_Agent builds it and starts
// it with StartEngine.
//
// Threads: as SAgentNetwork; the handlers run on the dispatcher thread, the
// tick on the agent timer's thread. Owns: the session factory (through the
// engine) and the command handlers. The lists, the updater and the service
// control belong to the caller and must outlive it.
#include "agent/commands/SConsoleCommands.h"
#include "agent/commands/SServiceCommands.h"
#include "net/engine/SAgentNetwork.h"

namespace zqm {

class SServiceList;
class SShareList;
class SUpdater;
class SServiceControl;

class SAgentService final : public SAgentNetwork {
public:
    SAgentService(SServiceList& services, SShareList& shares, SUpdater& updater,
                  const SServiceControl& control);
    // Stops the engine first, so no thread reaches the handlers as they go.
    ~SAgentService() override;

    void ReportServiceStates() override;
    bool UpdateInProgress() override;

    SServiceCommands& ServiceCommands() { return m_serviceCommands; }
    SConsoleCommands& ConsoleCommands() { return m_consoleCommands; }
    SUpdater& Updater() { return m_updater; }
    SShareList& Shares() { return m_shares; }

private:
    SShareList& m_shares;
    SUpdater& m_updater;
    SServiceCommands m_serviceCommands;
    SConsoleCommands m_consoleCommands;
};

}  // namespace zqm
