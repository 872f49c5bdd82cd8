#pragma once
// AgentGlobals: the process-wide objects of the agent programs that stand
// beside the application object, built before the program's initialisation
// runs and destroyed in the reverse order when it ends:
//   1. the service list (with its console channels),
//   2. the share list,
//   3. the update list and the updater that walks it (with the update-server
//      list),
//   4. the install list,
//   5. the network service object (SAgentService: the engine, its session
//      factory with the session lists, its timers), which ZQ_MClient never
//      starts and ZQM_Agent starts,
//   6. the packet pools.
// The members below are declared in that order; C++ destroys them in reverse,
// so the network object goes before the lists it uses, and the service
// list's destruction, which closes every channel still attached, comes last.
// The pools are built when the engine first touches them, during the
// network object's construction, and live until the process ends, so that
// no packet is ever given back to a pool that is gone.
//
// Threads: built and destroyed on the main thread; the lists' own headers say
// who uses them afterwards. Owns: every object above.
#include "agent/config/SInstallList.h"
#include "agent/config/SServiceList.h"
#include "agent/config/SShareList.h"
#include "agent/config/SUpdateList.h"
#include "agent/control/SServiceControl.h"
#include "agent/session/SAgentService.h"
#include "agent/update/SUpdater.h"
#include "net/framing/SPools.h"

namespace zqm {

class AgentGlobals {
public:
    AgentGlobals() { m_pools = &SPools::Instance(); }
    ~AgentGlobals() = default;
    AgentGlobals(const AgentGlobals&) = delete;
    AgentGlobals& operator=(const AgentGlobals&) = delete;

    SServiceList& ServiceList() { return m_serviceList; }
    SShareList& ShareList() { return m_shareList; }
    SUpdateList& UpdateList() { return m_updateList; }
    SUpdater& Updater() { return m_updater; }
    SInstallList& InstallList() { return m_installList; }
    const SServiceControl& ServiceControl() const { return m_control; }
    SAgentService& Network() { return m_network; }
    SPools& Pools() { return *m_pools; }

private:
    SServiceList m_serviceList;
    SShareList m_shareList;
    SUpdateList m_updateList;
    SUpdater m_updater{m_updateList};
    SInstallList m_installList;
    SServiceControl m_control;
    SAgentService m_network{m_serviceList, m_shareList, m_updater, m_control};
    SPools* m_pools = nullptr;
};

}  // namespace zqm
