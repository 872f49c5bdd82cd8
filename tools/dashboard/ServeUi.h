#pragma once
// zqm-manager serve-ui: the live dashboard of a fleet in the browser.
//   serve-ui --fleet FILE [-g GROUP] [--listen ADDRESS:PORT] [--token-file FILE]
// Keeps a connection to every agent of the fleet file (DashboardAgentLink),
// serves the page and its API (DashboardServer) on ADDRESS:PORT (default
// 127.0.0.1:8080; port 0 takes a free one), and prints the page's address
// with a fresh access token as http://ADDRESS:PORT/#token=TOKEN (the token
// goes nowhere else, but to --token-file when given, readable by its owner
// only). Runs until SIGTERM or SIGINT.
// Threads: the main thread; starts the links' and the server's. Owns them.
#include <string>

#include "tools/manager/ManagerCommands.h"

namespace zqm {

// options: the time-out of each agent's answers and the keep-alive interval;
// fleetFile: a --fleet given before the command. The exit status: 0 after a
// stop signal, 1 when the token, the token file or the address fails, 2 on a
// usage error or a bad fleet file.
int RunServeUi(const ManagerOptions& options, const std::string& fleetFile,
               const ManagerArgs& args);

}  // namespace zqm
