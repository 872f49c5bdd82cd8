#pragma once
// The commands of zqm-manager: a table of names, usages and functions. Each
// command connects to the agent itself (through Connect below), prints what
// it learned on standard output and returns the process's exit status:
// 0 success, 1 failure (with a one-line reason on standard error),
// 2 a usage error.
// Threads: the main thread. Owns nothing.
#include <cstdint>
#include <string>
#include <vector>

#include "tools/manager/ManagerConnection.h"

namespace zqm {

struct ManagerOptions {
    std::string host = "127.0.0.1";
    std::uint16_t port = 40900;
    int timeoutMs = 15000;
    // Between keep-alives on the agent's connection; the environment
    // setting ZQM_MANAGER_KEEPALIVE_MS shortens it (tests use it).
    int keepAliveMs = ManagerConnection::kKeepAliveIntervalMs;
};

using ManagerArgs = std::vector<std::string>;
using ManagerCommandFunction = int (*)(const ManagerOptions&, const ManagerArgs&);

struct ManagerCommand {
    const char* name;
    const char* usage;    // the arguments after the name
    const char* summary;  // one line
    ManagerCommandFunction run;
};

// Every command, in the order --help lists them.
const std::vector<ManagerCommand>& ManagerCommandTable();

// Helpers shared by the commands.
// Prints "zqm-manager: <reason>" on standard error and returns 1.
int Fail(const std::string& reason);
// Prints "zqm-manager: <usage line of the command>" and returns 2.
int UsageError(const char* command);
// Opens a connection (with the keep-alive interval of the options) or
// prints why not.
bool Connect(const ManagerOptions& options, ManagerConnection& connection);
// The same without printing: false with the reason in *error.
bool OpenConnection(const ManagerOptions& options, ManagerConnection& connection,
                    std::string* error);

// The service commands (ManagerServiceCommands.cpp).
int RunPing(const ManagerOptions&, const ManagerArgs&);
int RunStatus(const ManagerOptions&, const ManagerArgs&);
int RunWatch(const ManagerOptions&, const ManagerArgs&);
int RunStart(const ManagerOptions&, const ManagerArgs&);
int RunStop(const ManagerOptions&, const ManagerArgs&);
int RunConsole(const ManagerOptions&, const ManagerArgs&);
int RunAddServer(const ManagerOptions&, const ManagerArgs&);
int RunRemove(const ManagerOptions&, const ManagerArgs&);
int RunClearServices(const ManagerOptions&, const ManagerArgs&);
int RunUpdateList(const ManagerOptions&, const ManagerArgs&);

// The file commands (ManagerTransferCommands.cpp).
int RunUpdate(const ManagerOptions&, const ManagerArgs&);
int RunList(const ManagerOptions&, const ManagerArgs&);
int RunGet(const ManagerOptions&, const ManagerArgs&);
int RunRemoveLog(const ManagerOptions&, const ManagerArgs&);

}  // namespace zqm
