#include "tools/manager/ManagerCommands.h"

#include <cstdio>
#include <cstring>

#include "common/cli/CommandLine.h"

namespace zqm {

const std::vector<ManagerCommand>& ManagerCommandTable() {
    static const std::vector<ManagerCommand> table = {
        {"ping", "", "ask the agent for an answer and print the round trip", RunPing},
        {"status", "", "print the state of every service the agent lists", RunStatus},
        {"watch", "", "print state reports and update-run flags as they arrive, until interrupted",
         RunWatch},
        {"start", "SERVICE", "start a listed service and wait until it reports running", RunStart},
        {"stop", "SERVICE", "stop a listed service and wait until it reports stopping or stopped",
         RunStop},
        {"console", "SERVICE COMMAND...",
         "hand a console command to a game server and print its answer", RunConsole},
        {"add-server", "KEY",
         "list and install a catalogued game server (zq_session, zq_login, zq_userLog, "
         "zq_game, zq_dbAgent, zq_gameLog, zq_gamewar)",
         RunAddServer},
        {"remove", "SERVICE", "stop, uninstall and unlist a service", RunRemove},
        {"clear-services", "", "empty the agent's service list (the services stay installed)",
         RunClearServices},
        {"update-list", "add KEY REMOTE-PATH LOCAL-FOLDER | remove KEY | clear",
         "edit the agent's update list", RunUpdateList},
        {"update", "[--bind ADDRESS] SHARE-FILE",
         "serve SHARE-FILE's shares (name|folder lines, folders under the current directory) at "
         "port 40901\n"
         "      while the agent updates from them; shows progress, ends with the run (status 0: "
         "finished,\n"
         "      nothing refused or cut short)",
         RunUpdate},
        {"ls", "REMOTE-PATH", "list a folder of the agent's shares (\".\" lists the shares)",
         RunList},
        {"get", "REMOTE-PATH LOCAL-FILE", "copy a file of the agent's shares to LOCAL-FILE",
         RunGet},
        {"rm-log", "REMOTE-PATH", "delete a file of the agent's ServerLog or AgentLog share",
         RunRemoveLog},
    };
    return table;
}

// Returns the status, so a command can end with it directly.
int Fail(const std::string& reason) {
    std::fprintf(stderr, "zqm-manager: %s\n", reason.c_str());
    return 1;
}

int UsageError(const char* command) {
    for (const ManagerCommand& c : ManagerCommandTable()) {
        if (std::strcmp(c.name, command) == 0) {
            return PrintUsageError("zqm-manager", std::string("usage: zqm-manager [OPTIONS] ") +
                                                      c.name + " " + c.usage);
        }
    }
    return PrintUsageError("zqm-manager", std::string("unknown command '") + command + "'");
}

bool OpenConnection(const ManagerOptions& options, ManagerConnection& connection,
                    std::string* error) {
    connection.SetKeepAliveInterval(options.keepAliveMs);
    return connection.Open(options.host, options.port, options.timeoutMs, error);
}

bool Connect(const ManagerOptions& options, ManagerConnection& connection) {
    std::string error;
    if (OpenConnection(options, connection, &error)) return true;
    Fail(error);
    return false;
}

}  // namespace zqm
