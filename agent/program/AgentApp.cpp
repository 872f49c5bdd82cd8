#include "agent/program/AgentApp.h"

#include "agent/app/AgentConfiguration.h"
#include "agent/window/CDlgServiceAgent.h"
#include "common/fs/WorkingDirectory.h"

namespace zqm {

int AgentApp::InitInstance() {
    // The common controls, the framework and its control container are Qt's,
    // set up with the application object before this runs.
    ReadAgentConfiguration(m_globals);  // the results are not checked: start-up always goes on

    const SServiceControl control;
    {
        CDlgServiceAgent window(control, WorkingDirectory());
        window.exec();
    }
    // No message loop after the window: the program ends here.
    return 0;
}

}  // namespace zqm
