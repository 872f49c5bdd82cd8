#pragma once
// AgentGlobals: the process-wide objects of the agent program that stand
// beside the application object, built before the program's initialisation
// runs and destroyed in the reverse order when it ends:
//   1. the service list (with its console channels),
//   2. the share list,
//   3. the updater's update list (and its update-server list),
//   4. the install list,
//   5. (to come) the network service object with its engine, session list
//      and timers, then the packet pools; they are added after the install
//      list so that they go first at exit.
// The members below are declared in that order; C++ destroys them in reverse,
// so the service list's destruction, which closes every channel still
// attached, comes last.
//
// Threads: built and destroyed on the main thread; the lists' own headers say
// who uses them afterwards. Owns: every object above.
#include "agent/config/SInstallList.h"
#include "agent/config/SServiceList.h"
#include "agent/config/SShareList.h"
#include "agent/config/SUpdateList.h"

namespace zqm {

class AgentGlobals {
public:
    AgentGlobals() = default;
    ~AgentGlobals() = default;
    AgentGlobals(const AgentGlobals&) = delete;
    AgentGlobals& operator=(const AgentGlobals&) = delete;

    SServiceList& ServiceList() { return m_serviceList; }
    SShareList& ShareList() { return m_shareList; }
    SUpdateList& UpdateList() { return m_updateList; }
    SInstallList& InstallList() { return m_installList; }

private:
    SServiceList m_serviceList;
    SShareList m_shareList;
    SUpdateList m_updateList;
    SInstallList m_installList;
    // The network service object and the packet pools join here.
};

}  // namespace zqm
