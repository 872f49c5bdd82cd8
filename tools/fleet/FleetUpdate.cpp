// update on a fleet: one file server at port 40901 for every agent's run
// (each agent connects back to it), one run per agent. The agents of one
// machine share its update mutex, which admits one run at a time, so they
// take their turns; the machines run side by side.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "agent/config/SShareList.h"
#include "agent/protocol/ManagementMessages.h"
#include "platform/Files.h"
#include "tools/fleet/FleetCommands.h"
#include "tools/fleet/FleetRunner.h"
#include "tools/manager/ManagerShareServer.h"

namespace zqm {

namespace {

using Clock = std::chrono::steady_clock;
using Body = std::vector<std::uint8_t>;

constexpr int kProgressEveryMs = 5000;

std::string NotStarted(int answer) {
    switch (answer) {
        case 1:
            return "update run not started: a run is already going on, or the agent could not "
                   "connect back to port 40901";
        case 2:
            return "update run not started: another update run holds the update mutex of its "
                   "machine";
        default:
            return "update run not started: unknown answer " + std::to_string(answer);
    }
}

// What the file server saw go wrong so far: refused or cut-short files and
// listings, and connections that ended badly.
std::uint64_t Problems(ManagerShareServer& server) {
    return server.Record().problems + server.Counters().filesFailed.load();
}

std::string NoConnection(const std::string& serveAt) {
    return "without a connection to the file server at " + serveAt +
           ":40901 (the agent connects back to the address it sees this manager come from; "
           "--bind chooses it)";
}

struct Probe {
    std::string error;  // empty: reached
    std::string local;
    std::string peer;
};

// One agent's run on a connection of its own; its progress as lines under
// its name.
FleetOutcome UpdateAgent(const ManagerOptions& o, const FleetAgent& agent, const std::string& bind,
                         ManagerShareServer& server, const std::string& serveAt) {
    const auto failed = [&](const std::string& reason) {
        PrintBlock(agent.name + ": failed: " + reason + "\n");
        return FleetOutcome{false, reason};
    };
    ManagerConnection c;
    c.SetKeepAliveInterval(o.keepAliveMs);
    std::string error;
    if (!c.Open(agent.host, agent.port, o.timeoutMs, &error, bind)) return failed(error);
    const std::uint64_t problemsBefore = Problems(server);
    const ServeRecord before = server.Record();
    const auto start = Clock::now();
    if (!c.Send(wire::TypeOnly(wire::kUpdateRequest), &error)) return failed(error);
    int answer = -1;
    bool started = false;
    bool ended = false;
    Body body;
    const auto answerDeadline = start + std::chrono::milliseconds(o.timeoutMs);
    while (answer != 0 || !ended) {
        std::string why;
        const ReceiveResult r = c.Receive(&body, 250, &why);
        if (r == ReceiveResult::Timeout) {
            if (answer < 0 && Clock::now() > answerDeadline) {
                return failed("no answer to the update request from the agent at " + c.PeerText() +
                              " within " + std::to_string(o.timeoutMs / 1000) + " s");
            }
            continue;
        }
        if (r != ReceiveResult::Body) return failed(why + " before the update run ended");
        const wire::MessageBody m(body.data(), body.size());
        if (m.Type() == wire::kUpdateResult) {
            answer = m.U8(2);
            if (answer != 0) {
                // The agent's connection back ends as it is set up when the
                // file server refuses it; the run is then not started. The
                // refusal is counted before that connection is closed.
                if (answer == 1 && server.Record().refused != before.refused)
                    return failed("update run not started: the agent was left " +
                                  NoConnection(serveAt));
                return failed(NotStarted(answer));
            }
            PrintBlock(agent.name + ": update run started\n");
        } else if (m.Type() == wire::kUpdateFlag) {
            if (m.U8(2) != 0)
                started = true;
            else if (started)
                ended = true;
        }
    }
    // A started run has connected back, but the file server may take that
    // connection in (or refuse it) only after the run's end: an agent with an
    // empty update list closes it at once. The run is judged once it is in,
    // and its end a moment later, when a problem of that end is noted.
    server.WaitUntilSeen(ManagerShareServer::Seen(before), o.timeoutMs);
    server.WaitUntilConnectionsEnded(std::min(o.timeoutMs, 5000));
    const std::uint64_t problems = Problems(server) - problemsBefore;
    const ServeRecord after = server.Record();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    char took[32];
    std::snprintf(took, sizeof took, "%.1f s", seconds);
    // A run whose connection back was not admitted ends as if it were done.
    if (after.refused != before.refused ||
        ManagerShareServer::Seen(after) == ManagerShareServer::Seen(before))
        return failed("the update run ended " + NoConnection(serveAt));
    if (problems != 0) {
        return failed("update run ended incomplete after " + std::string(took) + ": " +
                      std::to_string(problems) +
                      " files, listings or connections refused or cut short while it ran");
    }
    PrintBlock(agent.name + ": update run finished in " + took +
               (after.listingRequests == before.listingRequests
                    ? " (it asked for no listing: its update list is empty)\n"
                    : "\n"));
    return {true, ""};
}

// Prints the file server's totals every few seconds until told to stop.
class ProgressLines {
public:
    ProgressLines(ManagerShareServer& server, std::size_t runs,
                  const std::atomic<std::size_t>& done)
        : m_thread([this, &server, runs, &done] {
              std::unique_lock<std::mutex> hold(m_lock);
              while (!m_wake.wait_for(hold, std::chrono::milliseconds(kProgressEveryMs),
                                      [this] { return m_stop; })) {
                  PrintBlock("served " + std::to_string(server.Counters().filesServed.load()) +
                             " files (" + std::to_string(server.Counters().bytesServed.load()) +
                             " bytes); " + std::to_string(done.load()) + " of " +
                             std::to_string(runs) + " runs over\n");
              }
          }) {}
    ~ProgressLines() {
        {
            std::lock_guard<std::mutex> hold(m_lock);
            m_stop = true;
        }
        m_wake.notify_all();
        m_thread.join();
    }

private:
    std::mutex m_lock;
    std::condition_variable m_wake;
    bool m_stop = false;
    std::thread m_thread;
};

}  // namespace

std::vector<FleetOutcome> RunFleetUpdate(const ManagerOptions& o, const FleetOptions& fleet,
                                         const std::vector<FleetAgent>& agents,
                                         const ManagerArgs& args) {
    std::vector<FleetOutcome> outcomes(agents.size());
    const auto everyoneFailed = [&](const std::string& reason) {
        std::fprintf(stderr, "zqm-manager: %s\n", reason.c_str());
        for (FleetOutcome& out : outcomes) out = {false, reason};
        return outcomes;
    };
    std::string bind;
    std::string shareFile;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--bind" && i + 1 < args.size())
            bind = args[++i];
        else
            shareFile = args[i];
    }
    SShareList shares;
    if (!shares.LoadShares(shareFile.c_str()))
        return everyoneFailed("cannot read the share file " + shareFile);
    std::string base;
    if (!platform::CurrentDirectory(base))
        return everyoneFailed("cannot read the current directory");

    // Where each agent is, seen from here: the file server listens where the
    // agents reach this machine and admits those agents only.
    std::vector<Probe> probes(agents.size());
    const FleetRunner runner(fleet.parallel);
    runner.Run(agents.size(), [&](std::size_t i) {
        ManagerConnection c;
        if (!c.Open(agents[i].host, agents[i].port, o.timeoutMs, &probes[i].error, bind)) return;
        probes[i].local = c.LocalAddressText();
        probes[i].peer = c.PeerAddressText();
    });
    std::set<std::string> locals;
    std::set<std::string> peers;
    std::map<std::string, std::vector<std::size_t>> byMachine;
    for (std::size_t i = 0; i < agents.size(); ++i) {
        if (!probes[i].error.empty()) {
            PrintBlock(agents[i].name + ": failed: " + probes[i].error + "\n");
            outcomes[i] = {false, probes[i].error};
            continue;
        }
        locals.insert(probes[i].local);
        peers.insert(probes[i].peer);
        byMachine[probes[i].peer].push_back(i);
    }
    if (byMachine.empty()) return outcomes;

    ManagerShareServer server(shares, base);
    SShareServerSettings settings;
    settings.listenAddress = locals.size() == 1 ? *locals.begin() : "0.0.0.0";
    settings.allow.assign(peers.begin(), peers.end());
    std::string error;
    if (!server.Start(settings, &error)) {
        return everyoneFailed("cannot serve the shares at " + settings.listenAddress +
                              ":40901: " + error);
    }
    PrintBlock("serving " + std::to_string(shares.Count()) + " shares of " + shareFile + " at " +
               settings.listenAddress + ":40901 for " + std::to_string(byMachine.size()) +
               " machines\n");
    std::vector<std::vector<std::size_t>> turns;
    for (auto& [peer, indexes] : byMachine) turns.push_back(indexes);
    std::size_t runs = 0;
    for (const auto& turn : turns) runs += turn.size();
    std::atomic<std::size_t> done{0};
    {
        ProgressLines progress(server, runs, done);
        runner.Run(turns.size(), [&](std::size_t t) {
            for (std::size_t i : turns[t]) {
                outcomes[i] = UpdateAgent(o, agents[i], bind, server, settings.listenAddress);
                ++done;
            }
        });
    }
    server.WaitUntilConnectionsEnded(std::min(o.timeoutMs, 5000));
    const ServeRecord record = server.Record();
    std::string lines = "served " + std::to_string(server.Counters().filesServed.load()) +
                        " files (" + std::to_string(server.Counters().bytesServed.load()) +
                        " bytes), " + std::to_string(server.Counters().filesFailed.load()) +
                        " files refused or cut short, " + std::to_string(record.listingsRefused) +
                        " listings refused\n";
    for (const std::string& line : record.lines) lines += "  " + line + "\n";
    if (record.problems > record.lines.size())
        lines += "  and " + std::to_string(record.problems - record.lines.size()) + " more\n";
    PrintBlock(lines);
    return outcomes;
}

}  // namespace zqm
