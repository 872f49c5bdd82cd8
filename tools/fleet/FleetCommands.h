#pragma once
// zqm-manager --fleet: a command of zqm-manager run on every agent of a
// fleet file (or of one group), on up to `parallel` agents at a time, each
// bounded by the command's time-out. Each agent's command is the
// single-agent command itself: zqm-manager runs itself against that agent
// and reads what it printed; only update runs here, since its serving side
// at port 40901 is shared by the runs of every agent. The last line says
// how many agents went well, and names the others; the exit status is 1
// when any agent failed, 2 on a usage error or a bad fleet file.
// Threads: RunFleet on the main thread; the agents' commands on the
// runner's threads. Owns nothing beyond the call.
#include <string>
#include <vector>

#include "tools/fleet/FleetInventory.h"
#include "tools/manager/ManagerCommands.h"

namespace zqm {

struct FleetOptions {
    std::string file;
    std::string group;  // a group or an agent; empty: every agent
    int parallel = 32;
};

// What came of one agent.
struct FleetOutcome {
    bool ok = false;
    std::string reason;  // why not, one line
};

// Whether the command can run on a fleet (ping, status, start, stop,
// console, add-server, remove, update).
bool IsFleetCommand(const std::string& command);

int RunFleet(const ManagerOptions& options, const FleetOptions& fleet, const std::string& command,
             const ManagerArgs& args);

// update [--bind ADDRESS] SHARE-FILE on a fleet (FleetUpdate.cpp).
std::vector<FleetOutcome> RunFleetUpdate(const ManagerOptions& options, const FleetOptions& fleet,
                                         const std::vector<FleetAgent>& agents,
                                         const ManagerArgs& args);

// Prints "N agents: N ok, N failed: NAMES"; the exit status for them.
int FleetSummary(const std::vector<FleetAgent>& agents, const std::vector<FleetOutcome>& outcomes);

// Prints the lines as one block (lines of several agents never mix).
void PrintBlock(const std::string& lines);

}  // namespace zqm
