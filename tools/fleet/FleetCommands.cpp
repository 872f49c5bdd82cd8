#include "tools/fleet/FleetCommands.h"

#include <algorithm>
#include <cstdio>
#include <mutex>

#include "platform/CapturedProcess.h"
#include "platform/Process.h"
#include "tools/fleet/FleetRunner.h"

namespace zqm {

namespace {

// A killed agent command gets this long past its time-out: time to say
// itself that its agent did not answer, which is the better reason.
constexpr int kReportMarginMs = 500;

std::mutex g_printLock;

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// Why a single-agent command failed: its last line on standard error,
// without the program's name.
std::string FailureReason(const platform::CapturedRun& run, const ManagerOptions& o) {
    if (!run.started) return run.startError;
    if (run.timedOut) {
        return "no answer within " + std::to_string(o.timeoutMs / 1000) + " s (command stopped)";
    }
    const std::vector<std::string> lines = Lines(run.errors);
    for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
        if (it->empty()) continue;
        const std::string head = "zqm-manager: ";
        return it->compare(0, head.size(), head) == 0 ? it->substr(head.size()) : *it;
    }
    return "zqm-manager ended with status " + std::to_string(run.exitCode);
}

struct AgentRun {
    FleetOutcome outcome;
    std::string output;
};

AgentRun RunOnAgent(const ManagerOptions& o, const FleetAgent& agent, const std::string& command,
                    const ManagerArgs& args) {
    std::vector<std::string> argv = {platform::ExecutablePath(),
                                     "--host",
                                     agent.host,
                                     "--port",
                                     std::to_string(agent.port),
                                     "--timeout",
                                     std::to_string(std::max(1, o.timeoutMs / 1000)),
                                     command};
    argv.insert(argv.end(), args.begin(), args.end());
    const platform::CapturedRun run = platform::RunCaptured(argv, o.timeoutMs + kReportMarginMs);
    AgentRun result;
    result.output = run.output;
    result.outcome.ok = run.started && !run.timedOut && run.exitCode == 0;
    if (!result.outcome.ok) result.outcome.reason = FailureReason(run, o);
    return result;
}

// One row of a service table ("NAME   STATE"): the state is what follows
// the last run of two blanks (state words hold single blanks only).
std::pair<std::string, std::string> SplitRow(const std::string& row) {
    const std::size_t cut = row.rfind("  ");
    if (cut == std::string::npos) return {row, ""};
    std::string name = row.substr(0, cut);
    while (!name.empty() && name.back() == ' ') name.pop_back();
    return {name, row.substr(cut + 2)};
}

struct StatusRow {
    std::string agent;
    std::string service;
    std::string state;  // empty: service holds the whole row's text
};

void PrintStatusTable(const std::vector<FleetAgent>& agents, const std::vector<AgentRun>& runs) {
    std::vector<StatusRow> rows;
    for (std::size_t i = 0; i < agents.size(); ++i) {
        const AgentRun& r = runs[i];
        if (!r.outcome.ok) {
            rows.push_back({agents[i].name, "unreachable (" + r.outcome.reason + ")", ""});
            continue;
        }
        std::vector<std::string> lines = Lines(r.output);
        if (lines.empty() || lines[0].compare(0, 7, "SERVICE") != 0) {
            rows.push_back({agents[i].name, "-", "no services listed"});
            continue;
        }
        for (std::size_t l = 1; l < lines.size(); ++l) {
            auto [service, state] = SplitRow(lines[l]);
            rows.push_back({agents[i].name, service, state});
        }
    }
    std::size_t agentWidth = 5;
    std::size_t serviceWidth = 7;
    for (const StatusRow& row : rows) {
        agentWidth = std::max(agentWidth, row.agent.size());
        if (!row.state.empty()) serviceWidth = std::max(serviceWidth, row.service.size());
    }
    std::printf("%-*s  %-*s  %s\n", static_cast<int>(agentWidth), "AGENT",
                static_cast<int>(serviceWidth), "SERVICE", "STATE");
    for (const StatusRow& row : rows) {
        if (row.state.empty()) {
            std::printf("%-*s  %s\n", static_cast<int>(agentWidth), row.agent.c_str(),
                        row.service.c_str());
        } else {
            std::printf("%-*s  %-*s  %s\n", static_cast<int>(agentWidth), row.agent.c_str(),
                        static_cast<int>(serviceWidth), row.service.c_str(), row.state.c_str());
        }
    }
}

bool ArgumentsFit(const std::string& command, const ManagerArgs& args) {
    if (command == "ping" || command == "status") return args.empty();
    if (command == "console") return args.size() >= 2;
    if (command == "update") {
        return args.size() == 1 ? args[0] != "--bind" : args.size() == 3 && args[0] == "--bind";
    }
    return args.size() == 1;  // start, stop, add-server, remove, update
}

}  // namespace

bool IsFleetCommand(const std::string& command) {
    static const char* const kCommands[] = {"ping",    "status",     "start",  "stop",
                                            "console", "add-server", "remove", "update"};
    return std::find(std::begin(kCommands), std::end(kCommands), command) != std::end(kCommands);
}

void PrintBlock(const std::string& lines) {
    std::lock_guard<std::mutex> hold(g_printLock);
    std::fputs(lines.c_str(), stdout);
    std::fflush(stdout);
}

int FleetSummary(const std::vector<FleetAgent>& agents, const std::vector<FleetOutcome>& outcomes) {
    std::size_t ok = 0;
    std::string failed;
    for (std::size_t i = 0; i < agents.size(); ++i) {
        if (outcomes[i].ok) {
            ++ok;
        } else {
            failed += (failed.empty() ? "" : ", ") + agents[i].name;
        }
    }
    std::printf("%zu agents: %zu ok, %zu failed%s%s\n", agents.size(), ok, agents.size() - ok,
                failed.empty() ? "" : ": ", failed.c_str());
    std::fflush(stdout);
    return ok == agents.size() ? 0 : 1;
}

int RunFleet(const ManagerOptions& options, const FleetOptions& fleet, const std::string& command,
             const ManagerArgs& args) {
    if (!IsFleetCommand(command)) {
        std::fprintf(stderr,
                     "zqm-manager: %s does not run on a fleet (ping, status, start, stop, console, "
                     "add-server, remove and update do)\n",
                     command.c_str());
        return 2;
    }
    if (!ArgumentsFit(command, args)) return UsageError(command.c_str());
    FleetInventory inventory;
    std::string error;
    if (!inventory.Load(fleet.file, &error)) {
        std::fprintf(stderr, "zqm-manager: %s\n", error.c_str());
        return 2;
    }
    std::vector<FleetAgent> agents;
    if (!inventory.Select(fleet.group.empty() ? "all" : fleet.group, &agents, &error)) {
        std::fprintf(stderr, "zqm-manager: %s\n", error.c_str());
        return 2;
    }
    if (command == "update") {
        return FleetSummary(agents, RunFleetUpdate(options, fleet, agents, args));
    }

    std::vector<AgentRun> runs(agents.size());
    const bool table = command == "status";
    FleetRunner(fleet.parallel).Run(agents.size(), [&](std::size_t i) {
        runs[i] = RunOnAgent(options, agents[i], command, args);
        if (table) return;
        // Each agent's lines as they come, under its name.
        std::string block;
        if (runs[i].outcome.ok) {
            for (const std::string& line : Lines(runs[i].output))
                block += agents[i].name + ": " + line + "\n";
        } else {
            block = agents[i].name + ": failed: " + runs[i].outcome.reason + "\n";
        }
        PrintBlock(block);
    });
    if (table) PrintStatusTable(agents, runs);
    std::vector<FleetOutcome> outcomes;
    for (const AgentRun& r : runs) outcomes.push_back(r.outcome);
    return FleetSummary(agents, outcomes);
}

}  // namespace zqm
