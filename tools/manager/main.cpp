// zqm-manager: the manager's side of the management protocol on the command
// line. See --help.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/cli/CommandLine.h"
#if ZQM_WITH_DASHBOARD
#include "tools/dashboard/ServeUi.h"
#endif
#include "tools/fleet/FleetCommands.h"
#include "tools/manager/ManagerCommands.h"

namespace {

void PrintHelp() {
    std::printf(
        "usage: zqm-manager [--host HOST] [--port PORT] [--timeout SECONDS] COMMAND [ARGUMENTS]\n"
        "       zqm-manager --fleet FILE [-g GROUP] [--parallel N] [--timeout SECONDS] COMMAND "
        "[ARGUMENTS]\n"
        "       zqm-manager serve-ui --fleet FILE [-g GROUP] [--listen ADDRESS:PORT] "
        "[--token-file FILE]\n"
        "Talks to a Tavrin agent service (ZQM_Agent) over its management protocol.\n"
        "\n"
        "  --host HOST        the agent's address (default 127.0.0.1)\n"
        "  --port PORT        the agent's port (default 40900)\n"
        "  --timeout SECONDS  how long to wait for an answer or a state change (default 15)\n"
        "  --fleet FILE       run the command on every agent of FILE, an Ansible INI inventory\n"
        "                     (zqm_host and zqm_port of each; ping, status, start, stop, console,\n"
        "                     add-server, remove, update); the time-out then bounds each agent\n"
        "  -g GROUP           with --fleet: only the agents of GROUP, or the agent of that name\n"
        "  --parallel N       with --fleet: at most N agents at a time (default 32)\n"
        "  --help             this text\n"
        "  --version          the kit's version\n"
        "\n"
        "serve-ui keeps a connection to every agent of the fleet file and serves a live\n"
        "dashboard of them in the browser at ADDRESS:PORT (default 127.0.0.1:8080); it\n"
        "prints the page's address with its access token (and writes the token to\n"
        "--token-file), and runs until interrupted. See docs/dashboard.md.\n"
        "\n"
        "Commands:\n");
    for (const zqm::ManagerCommand& c : zqm::ManagerCommandTable()) {
        std::string head = std::string(c.name) + (c.usage[0] != '\0' ? " " : "") + c.usage;
        std::printf("  %s\n      %s\n", head.c_str(), c.summary);
    }
    std::printf(
        "\n"
        "States are printed as words: running, stopped, stopping, not installed.\n"
        "Text from the agent is shown with its control characters escaped (\\r, \\x1b).\n"
        "Exit status: 0 on success; 1 with a one-line reason when the agent cannot be\n"
        "reached, does not answer in time or answers with an error, or when what was\n"
        "asked did not happen (an update run that was refused files or listings or\n"
        "was cut off, a list edit the agent dropped, a log file that was not deleted);\n"
        "2 on a usage error.\n");
}

// Accepts text only when strtol consumes all of it: end == text catches text with no digits, *end
// catches a leftover such as the x in "80x". A number too large for long comes back clamped to the
// limit of long, which the ranges used below reject. *out is written on success only.
bool ParseNumber(const char* text, long min, long max, long* out) {
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || v < min || v > max) return false;
    *out = v;
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    zqm::ManagerOptions options;
    zqm::FleetOptions fleet;
    bool hostOrPort = false;
    bool fleetOption = false;  // -g or --parallel
    // Only shortens the interval: the agent closes a connection whose
    // keep-alives come further apart than ten minutes.
    if (const char* keepAlive = std::getenv("ZQM_MANAGER_KEEPALIVE_MS"); keepAlive != nullptr) {
        long ms = 0;
        if (ParseNumber(keepAlive, 1, zqm::ManagerConnection::kKeepAliveIntervalMs, &ms)) {
            options.keepAliveMs = static_cast<int>(ms);
        }
    }
    int i = 1;
    for (; i < argc && argv[i][0] == '-'; ++i) {
        const std::string option = argv[i];
        if (option == "--help" || option == "-h") {
            PrintHelp();
            return 0;
        }
        if (zqm::IsVersionArgument(argv[i])) return zqm::PrintVersion("zqm-manager");
        if (i + 1 >= argc) return zqm::PrintUsageError("zqm-manager", option + " needs a value");
        const char* value = argv[++i];
        long number = 0;
        if (option == "--fleet") {
            fleet.file = value;
        } else if (option == "-g") {
            fleet.group = value;
            fleetOption = true;
        } else if (option == "--parallel") {
            if (!ParseNumber(value, 1, 1024, &number)) {
                return zqm::PrintUsageError("zqm-manager", "--parallel " + std::string(value) +
                                                               " is not a number from 1 to 1024");
            }
            fleet.parallel = static_cast<int>(number);
            fleetOption = true;
        } else if (option == "--host") {
            hostOrPort = true;
            options.host = value;
        } else if (option == "--port") {
            if (!ParseNumber(value, 1, 65535, &number)) {
                return zqm::PrintUsageError(
                    "zqm-manager",
                    "--port " + std::string(value) + " is not a port number (1 to 65535)");
            }
            hostOrPort = true;
            options.port = static_cast<std::uint16_t>(number);
        } else if (option == "--timeout") {
            if (!ParseNumber(value, 1, 86400, &number)) {
                return zqm::PrintUsageError(
                    "zqm-manager",
                    "--timeout " + std::string(value) + " is not a number of seconds (1 to 86400)");
            }
            options.timeoutMs = static_cast<int>(number * 1000);
        } else {
            return zqm::PrintUsageError("zqm-manager", "unknown option " + option);
        }
    }
    if (i >= argc) return zqm::PrintUsageError("zqm-manager", "no command given");
    const std::string command = argv[i++];
    const zqm::ManagerArgs args(argv + i, argv + argc);
    if (command == "serve-ui") {
#if ZQM_WITH_DASHBOARD
        if (hostOrPort || fleet.parallel != zqm::FleetOptions().parallel) {
            return zqm::PrintUsageError(
                "zqm-manager",
                "serve-ui takes its agents from --fleet FILE (no --host, --port or "
                "--parallel)");
        }
        zqm::ManagerArgs all = args;
        if (!fleet.group.empty()) all.insert(all.end(), {"-g", fleet.group});
        return zqm::RunServeUi(options, fleet.file, all);
#else
        std::fprintf(stderr, "zqm-manager: serve-ui is not part of this build\n");
        return 2;
#endif
    }
    if (fleet.file.empty() && fleetOption)
        return zqm::PrintUsageError("zqm-manager", "-g and --parallel go with --fleet FILE");
    if (!fleet.file.empty()) {
        if (hostOrPort) {
            return zqm::PrintUsageError("zqm-manager",
                                        "--host and --port do not go with --fleet: the fleet file "
                                        "says where each agent is");
        }
        return zqm::RunFleet(options, fleet, command, args);
    }
    for (const zqm::ManagerCommand& c : zqm::ManagerCommandTable()) {
        if (command == c.name) return c.run(options, args);
    }
    return zqm::PrintUsageError("zqm-manager", "unknown command '" + command + "'");
}
