// ZQ_MClient: the agent program. Its one window lists the eight services of
// the fixed table and controls them. The command line is not used (only
// --help and --version are answered).
#include <QApplication>
#include <cstdio>
#include <cstring>

#include "agent/app/AgentGlobals.h"
#include "agent/program/AgentApp.h"
#include "common/cli/CommandLine.h"
#include "ui/DisplayCheck.h"

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::printf(
                "usage: ZQ_MClient\n"
                "The Tavrin service agent window: lists ZQM_AgentClient and the seven game "
                "servers\n"
                "with their states and installs, uninstalls, starts and stops them.\n"
                "Start it in the server folder: it reads .\\Config\\ZQM_*.ini there and installs\n"
                "executables below it. The service database is ZQM_SCM_ROOT (see zqm-sc "
                "--help).\n"
                "Exit status: 1 when there is no display to show the window on.\n");
            return 0;
        }
        if (zqm::IsVersionArgument(argv[i])) return zqm::PrintVersion("ZQ_MClient");
    }
    if (!zqm::CheckDisplay("ZQ_MClient",
                           "start it on a desktop, or set QT_QPA_PLATFORM=offscreen")) {
        return 1;
    }
    // The global objects, in their order: the application object first, then
    // the service list, share list, update list and updater, install list,
    // the network service object and the packet pools (see AgentGlobals).
    // They are destroyed in the reverse order when main returns. The window
    // never starts the network service: ZQM_Agent does.
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("ZQ_MClient"));
    zqm::AgentGlobals globals;

    zqm::AgentApp app(globals);
    return app.InitInstance();
}
