// ZQM_Agent: the agent service. In its server folder (its working
// directory) it builds the agent's global objects, reads the configuration
// files and its settings (".\Config\ZQM_Agent.ini"), starts the management
// service and runs until SIGTERM or SIGINT (on Windows: Ctrl-C or the
// console's close, or the service control manager's stop when it started
// the agent as a service), then stops it in order.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "agent/app/AgentConfiguration.h"
#include "agent/app/AgentGlobals.h"
#include "agent/app/AgentServiceSettings.h"
#include "common/cli/CommandLine.h"
#include "common/fs/WorkingDirectory.h"
#include "net/engine/SEngine.h"
#include "platform/ServiceHost.h"
#include "platform/ServiceStatusRecord.h"
#include "platform/StopSignals.h"

namespace {

void PrintHelp() {
    std::printf(
        "usage: ZQM_Agent [--config FILE] [--console]\n"
        "       ZQM_Agent --help | --version\n"
        "The Tavrin agent service: serves the management protocol (service states and\n"
        "commands, console commands for the game servers) to managers such as zqm-manager.\n"
        "\n"
        "Start it in the server folder: it reads .\\Config\\ZQM_*.ini there, controls the\n"
        "services of the local service manager (database: ZQM_SCM_ROOT, see zqm-sc --help)\n"
        "and stops in order on SIGTERM or SIGINT.\n"
        "\n"
        "  --config FILE  settings file (default .\\Config\\ZQM_Agent.ini); every key of\n"
        "                 its [Agent] section is optional:\n"
        "                   ListenAddress=127.0.0.1   Port=40900 (0: any free port)\n"
        "                   Allow=127.0.0.1 (addresses, or * for all not denied)\n"
        "                   Deny=   PerAddressLimit=0 (0: no limit)\n"
        "                   Workers=2   MaxPendingSends=4   NotifySendCompletion=1\n"
        "                   CoalesceSends=0   CoalesceDispatch=1\n"
        "                   LogFile=Log\\ZQM_Agent.log (empty: no log)\n"
        "                   LogDisconnects=0 (1: two lines per ended connection,\n"
        "                   \"SAgent::Disconnect: (reason, error)\" and its traffic)\n"
        "                   FetchSessions=1 (connections an update run fetches over)\n"
        "                   SpinWaitMicros=0..100000 (0: never spin; without it the\n"
        "                   dispatcher spins 200 on 2 or more processors the agent\n"
        "                   may run on, the workers 200 on 4 or more)\n"
        "  --console      run as a console program even where the service control\n"
        "                 manager could have started it (Windows)\n"
        "  --help         this text\n"
        "  --version      the kit's version\n"
        "\n"
        "A settings file named with --config must exist; a key that is not one of the\n"
        "above is ignored with a warning naming it.\n"
        "\n"
        "Exit status: 0 after an orderly stop, 1 when the settings are bad or the\n"
        "service cannot start (the reason is printed), 2 on a usage error.\n");
}

// How long each pending step may take before the service control manager
// may take the agent for hung.
constexpr std::uint32_t kStartWaitHintMs = 10000;
constexpr std::uint32_t kStopWaitHintMs = 10000;

int RunAgent(zqm::platform::ServiceHost& host, int argc, char** argv) {
    std::string settingsPath = zqm::kAgentSettingsFile;
    bool settingsNamed = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--config") == 0 && i + 1 < argc) {
            settingsPath = argv[++i];
            settingsNamed = true;
        }
    }
    host.Report(zqm::platform::kServiceStartPending, kStartWaitHintMs);

    // The stop signals are taken by the wait below; every thread started
    // from here on inherits the block, so none of them is interrupted by them.
    zqm::platform::BlockStopSignals();

    zqm::SEngineSettings settings = zqm::DefaultAgentServiceSettings();
    std::string error;
    std::vector<std::string> warnings;
    int fetchSessions = 1;
    if (!zqm::LoadAgentServiceSettings(settingsPath, &settings, &error, settingsNamed, &warnings,
                                       &fetchSessions)) {
        std::fprintf(stderr, "ZQM_Agent: %s\n", error.c_str());
        return 1;
    }
    for (const std::string& warning : warnings)
        std::fprintf(stderr, "ZQM_Agent: %s\n", warning.c_str());

    zqm::AgentGlobals globals;
    zqm::ReadAgentConfiguration(globals);  // missing files leave their lists empty
    globals.Updater().SetFetchSessions(fetchSessions);
    // A relative log path lies in the server folder.
    if (!settings.logFile.empty() && settings.logFile[0] != '/') {
        settings.logFile = zqm::WorkingPath(settings.logFile.c_str());
    }
    zqm::SAgentService& network = globals.Network();
    // The services' states are known before the first manager can connect,
    // so its first reports are true ones.
    network.ServiceCommands().TickServiceStates();
    if (!zqm::StartEngine(network, settings, &error)) {
        std::fprintf(stderr, "ZQM_Agent: cannot start the management service: %s\n", error.c_str());
        return 1;
    }
    network.m_engineLog.Write("ZQM_Agent: started in %s, listening on %s:%u, %d services listed",
                              zqm::WorkingDirectory(), settings.listenAddress.c_str(),
                              static_cast<unsigned>(network.m_acceptor.BoundPort()),
                              globals.ServiceList().Count());
    for (const std::string& warning : warnings)
        network.m_engineLog.Write("ZQM_Agent: %s", warning.c_str());
    std::printf("ZQM_Agent: listening on %s:%u (log: %s)\n", settings.listenAddress.c_str(),
                static_cast<unsigned>(network.m_acceptor.BoundPort()),
                settings.logFile.empty() ? "none" : settings.logFile.c_str());
    std::fflush(stdout);
    host.Report(zqm::platform::kServiceRunning, 0);

    const int signalNumber = host.WaitForStop();
    host.Report(zqm::platform::kServiceStopPending, kStopWaitHintMs);
    if (host.IsService()) {
        network.m_engineLog.Write("ZQM_Agent: stopping on the service stop control");
    } else {
        network.m_engineLog.Write("ZQM_Agent: stopping on signal %d", signalNumber);
    }
    // Returns once the handler that is running has finished: what the
    // connections left queued is dropped.
    zqm::StopEngine(network);
    network.m_engineLog.Write("ZQM_Agent: stopped");
    std::printf("ZQM_Agent: stopped\n");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // The arguments are checked here, before the service control manager is
    // talked to; RunAgent reads the settings file name from them again.
    bool console = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            PrintHelp();
            return 0;
        }
        if (zqm::IsVersionArgument(argv[i])) return zqm::PrintVersion("ZQM_Agent");
        if (std::strcmp(argv[i], "--config") == 0) {
            if (i + 1 >= argc || argv[i + 1][0] == '\0')
                return zqm::PrintUsageError("ZQM_Agent", "--config needs a file name");
            ++i;
            continue;
        }
        if (std::strcmp(argv[i], "--console") == 0) {
            console = true;
            continue;
        }
        return zqm::PrintUsageError("ZQM_Agent", std::string("unknown argument '") + argv[i] + "'");
    }
    return zqm::platform::ServiceHost::Run(console, RunAgent, argc, argv);
}
