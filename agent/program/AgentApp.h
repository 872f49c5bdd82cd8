#pragma once
// AgentApp: the initialisation of ZQ_MClient. It saves the working
// directory, reads the five configuration files and opens the console
// channels (ReadAgentConfiguration), then runs the service window modally.
// When the window closes it returns, and the program ends: no message loop
// runs after it. Main thread only. Borrows the global objects.
#include "agent/app/AgentGlobals.h"
#include "agent/control/SServiceControl.h"

namespace zqm {

class AgentApp {
public:
    // globals: the process-wide objects, built before this runs.
    explicit AgentApp(AgentGlobals& globals) : m_globals(globals) {}

    // Runs the program's whole life; the value is the process's exit code.
    int InitInstance();

private:
    AgentGlobals& m_globals;
};

}  // namespace zqm
