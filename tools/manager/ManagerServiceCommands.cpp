// The service commands of zqm-manager: ping, status, watch, start, stop,
// console, add-server, remove, clear-services and update-list.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "agent/catalogue/GameServerCatalogue.h"
#include "agent/protocol/ManagementMessages.h"
#include "common/named/GlobalObjects.h"
#include "platform/NamedMutex.h"
#include "platform/StopSignals.h"
#include "platform/Time.h"
#include "tools/manager/ManagerCommands.h"
#include "tools/manager/ManagerServiceCalls.h"
#include "tools/manager/TerminalText.h"

namespace zqm {

namespace {

using Clock = std::chrono::steady_clock;
using Body = std::vector<std::uint8_t>;

// Sends a ping and waits for its answer: everything sent before it on this
// connection has then been handled by the agent.
bool Barrier(ManagerConnection& c, const ManagerOptions& o, std::string* error) {
    // ReadStatus is reused for its ping alone. Reports that arrive meanwhile are lost to the
    // caller, which has to connect again or ask again if it needs them.
    std::vector<ServiceReport> ignored;
    return ReadStatus(c, o, &ignored, error);
}

std::string TimeNow() {
    const platform::LocalDateTime now = platform::LocalNow();
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", now.year, now.month, now.day,
                  now.hour, now.minute, now.second);
    return text;
}

enum class RunMark { None, Held, Unknown };

// Whether an update run holds the machine-wide mutex that the agent probes
// before every list command. It can be seen only on the agent's own
// machine: when the agent is reached over loopback or at this machine's own
// address. Opened, never created, so the look cannot itself make the agent
// drop a command.
RunMark UpdateRunMark(const ManagerConnection& c) {
    const std::string peer = c.PeerAddressText();
    const bool here = peer.rfind("127.", 0) == 0 || (!peer.empty() && peer == c.LocalAddressText());
    std::string name;
    if (!here || !MakeGlobalObjectName("zqm_update_process_overrap", name)) return RunMark::Unknown;
    platform::NamedMutex probe;
    return probe.Open(name) ? RunMark::Held : RunMark::None;
}

// Set by the signal handler and polled by RunWatch. The handler does nothing but this store, since
// very little else, printing included, is allowed inside a signal handler. Nothing sets it back to
// false.
std::atomic<bool> g_interrupted{false};
void OnInterrupt(int) { g_interrupted.store(true); }

}  // namespace

int RunPing(const ManagerOptions& o, const ManagerArgs& args) {
    if (!args.empty()) return UsageError("ping");
    ManagerConnection c;
    if (!Connect(o, c)) return 1;
    std::string error;
    const auto start = Clock::now();
    if (!c.Send(wire::TypeOnly(wire::kPing), &error)) return Fail(error);
    const bool answered = ReceiveUntil(
        c, o,
        [](const Body& b) {
            return wire::MessageBody(b.data(), b.size()).Type() == wire::kPingAnswer;
        },
        "answer to a ping", &error);
    if (!answered) return Fail(error);
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    std::printf("answer from %s in %.2f ms\n", c.PeerText().c_str(), ms);
    return 0;
}

int RunStatus(const ManagerOptions& o, const ManagerArgs& args) {
    if (!args.empty()) return UsageError("status");
    ManagerConnection c;
    if (!Connect(o, c)) return 1;
    std::vector<ServiceReport> reports;
    std::string error;
    if (!ReadStatus(c, o, &reports, &error)) return Fail(error);
    if (reports.empty()) {
        std::printf("the agent at %s lists no services\n", c.PeerText().c_str());
        return 0;
    }
    std::size_t width = 7;
    std::vector<std::string> names;
    for (const ServiceReport& r : reports) names.push_back(TerminalText(r.name));
    for (const std::string& n : names) width = std::max(width, n.size());
    std::printf("%-*s  %s\n", static_cast<int>(width), "SERVICE", "STATE");
    for (std::size_t i = 0; i < reports.size(); ++i) {
        std::printf("%-*s  %s\n", static_cast<int>(width), names[i].c_str(),
                    wire::StateWord(reports[i].state).c_str());
    }
    return 0;
}

int RunWatch(const ManagerOptions& o, const ManagerArgs& args) {
    if (!args.empty()) return UsageError("watch");
    ManagerConnection c;
    if (!Connect(o, c)) return 1;
    platform::SetStopHandler(OnInterrupt);
    std::printf("%s watching %s (Ctrl-C ends)\n", TimeNow().c_str(), c.PeerText().c_str());
    std::fflush(stdout);
    Body body;
    while (!g_interrupted.load()) {
        std::string error;
        const ReceiveResult r = c.Receive(&body, 200, &error);
        if (r == ReceiveResult::Timeout) continue;
        if (r != ReceiveResult::Body) {
            if (g_interrupted.load()) break;
            return Fail(error);
        }
        const wire::MessageBody m(body.data(), body.size());
        if (IsReport(body)) {
            const ServiceReport report = ReadReport(body);
            std::printf("%s %s %s\n", TimeNow().c_str(), TerminalText(report.name).c_str(),
                        wire::StateWord(report.state).c_str());
        } else if (m.Type() == wire::kUpdateFlag && m.Holds(wire::kByteMessageSize)) {
            std::printf("%s update run %s\n", TimeNow().c_str(),
                        m.U8(2) != 0 ? "started" : "ended");
        } else {
            continue;
        }
        std::fflush(stdout);
    }
    return 0;
}

namespace {

int StartOrStop(const ManagerOptions& o, const ManagerArgs& args, bool start) {
    if (args.size() != 1) return UsageError(start ? "start" : "stop");
    const std::string& name = args[0];
    std::uint8_t state = 0;
    std::string error;
    const ControlOutcome outcome = ControlService(o, name, start, &state, &error);
    if (outcome == ControlOutcome::Failed) return Fail(error);
    if (outcome == ControlOutcome::Already) {
        std::printf("%s is already %s\n", name.c_str(), wire::StateWord(state).c_str());
        return 0;
    }
    std::printf("%s %s\n", name.c_str(), wire::StateWord(state).c_str());
    return outcome == ControlOutcome::Reached ? 0 : 1;
}

// Sends one 0x6xx command and waits until the agent has handled it.
bool SendCommand(ManagerConnection& c, const ManagerOptions& o, const void* body, std::size_t size,
                 std::string* error) {
    // A failed send skips the barrier. Success means that the agent got past the command, not that
    // it carried it out, so callers that can check the outcome do so on a second connection.
    return c.Send(body, size, error) && Barrier(c, o, error);
}

}  // namespace

int RunStart(const ManagerOptions& o, const ManagerArgs& args) {
    return StartOrStop(o, args, true);
}
int RunStop(const ManagerOptions& o, const ManagerArgs& args) {
    return StartOrStop(o, args, false);
}

int RunConsole(const ManagerOptions& o, const ManagerArgs& args) {
    if (args.size() < 2) return UsageError("console");
    const std::string& name = args[0];
    std::string command = args[1];
    for (std::size_t i = 2; i < args.size(); ++i) command += " " + args[i];
    std::string answer;
    std::string error;
    if (!ConsoleCall(o, name, command, &answer, &error)) return Fail(error);
    // The game server's text, lines kept, its other control characters
    // shown as escapes.
    std::printf("%s\n", TerminalText(answer, LineFeeds::Keep).c_str());
    return 0;
}

int RunAddServer(const ManagerOptions& o, const ManagerArgs& args) {
    if (args.size() != 1) return UsageError("add-server");
    const std::string& key = args[0];
    if (FindCatalogueEntry(key.c_str()) == nullptr) {
        std::string keys;
        for (const GameServerCatalogueEntry& e : g_GameServerCatalogue)
            keys += std::string(keys.empty() ? "" : ", ") + e.key;
        return Fail("'" + key + "' is not a known game server; the keys are " + keys);
    }
    ManagerConnection c;
    if (!Connect(o, c)) return 1;
    std::string error;
    if (!SendCommand(c, o, wire::KeyMessage(wire::kAddGameServer, key).data(),
                     wire::kKeyMessageSize, &error)) {
        return Fail(error);
    }
    // A fresh connection receives the list as it now stands.
    ManagerConnection check;
    if (!Connect(o, check)) return 1;
    std::vector<ServiceReport> reports;
    if (!ReadStatus(check, o, &reports, &error)) return Fail(error);
    const ServiceReport* r = FindReport(reports, key);
    if (r == nullptr) {
        return Fail("the agent did not list " + key +
                    " (commands are dropped while an update run goes on)");
    }
    // ZQM_Agent takes the state from its service manager as it adds the
    // entry; an agent that leaves that to its 10-second tick reports the
    // installed state then.
    std::uint8_t state = r->state;
    if (state == wire::kStateNotInstalled) {
        ManagerOptions tick = o;
        tick.timeoutMs = std::min(o.timeoutMs, 12000);
        std::string ignored;
        ReceiveUntil(
            check, tick,
            [&](const Body& body) {
                if (!IsReport(body)) return false;
                const ServiceReport report = ReadReport(body);
                if (report.name != key) return false;
                state = report.state;
                return state != wire::kStateNotInstalled;
            },
            "report", &ignored);
    }
    if (state == wire::kStateNotInstalled) {
        return Fail(key +
                    " listed, but not installed: the agent's service manager did not "
                    "install it (see the agent's output and zqm-sc query " +
                    key + ")");
    }
    std::printf("%s listed (installed, %s)\n", key.c_str(), wire::StateWord(state).c_str());
    return 0;
}

int RunRemove(const ManagerOptions& o, const ManagerArgs& args) {
    if (args.size() != 1) return UsageError("remove");
    const std::string& name = args[0];
    ManagerConnection c;
    if (!Connect(o, c)) return 1;
    std::vector<ServiceReport> reports;
    std::string error;
    if (!ReadStatus(c, o, &reports, &error)) return Fail(error);
    if (FindReport(reports, name) == nullptr)
        return Fail(name + " is not in the service list of the agent at " + c.PeerText());
    if (!c.Send(wire::KeyMessage(wire::kRemoveService, name), &error)) return Fail(error);
    const bool removed = ReceiveUntil(
        c, o,
        [&](const Body& body) {
            if (IsReport(body)) {
                const ServiceReport r = ReadReport(body);
                if (r.name == name && r.state == wire::kStateNotInstalled) return true;
            }
            return false;
        },
        "report of " + name + " removed (commands are dropped while an update run goes on)",
        &error);
    if (!removed) return Fail(error);
    std::printf("%s removed\n", name.c_str());
    return 0;
}

int RunClearServices(const ManagerOptions& o, const ManagerArgs& args) {
    if (!args.empty()) return UsageError("clear-services");
    ManagerConnection c;
    if (!Connect(o, c)) return 1;
    std::string error;
    if (!SendCommand(c, o, wire::TypeOnly(wire::kClearServiceList).data(), wire::kTypeSize,
                     &error)) {
        return Fail(error);
    }
    ManagerConnection check;
    if (!Connect(o, check)) return 1;
    std::vector<ServiceReport> reports;
    if (!ReadStatus(check, o, &reports, &error)) return Fail(error);
    if (!reports.empty()) {
        return Fail("the agent still lists " + std::to_string(reports.size()) +
                    " services (commands are dropped while an update run goes on)");
    }
    std::printf("service list cleared (the services stay installed)\n");
    return 0;
}

int RunUpdateList(const ManagerOptions& o, const ManagerArgs& args) {
    if (args.empty()) return UsageError("update-list");
    const std::string& verb = args[0];
    std::vector<std::uint8_t> body;
    if (verb == "add" && args.size() == 4) {
        for (std::size_t i = 1; i < 4; ++i) {
            const std::string& text = args[i];
            if (text.empty() || text.size() > 255 ||
                text.find_first_of("|\t\r\n") != std::string::npos) {
                return Fail("'" + text +
                            "' cannot stand in the update list (1 to 255 characters, no |, tab or "
                            "line end)");
            }
        }
        const auto m = wire::UpdateItemMessage(args[1], args[2], args[3]);
        body.assign(m.begin(), m.end());
    } else if (verb == "remove" && args.size() == 2) {
        const auto m = wire::KeyMessage(wire::kRemoveUpdateItem, args[1]);
        body.assign(m.begin(), m.end());
    } else if (verb == "clear" && args.size() == 1) {
        const auto m = wire::TypeOnly(wire::kClearUpdateList);
        body.assign(m.begin(), m.end());
    } else {
        return UsageError("update-list");
    }
    ManagerConnection c;
    if (!Connect(o, c)) return 1;
    // The agent neither confirms nor refuses a list edit: it drops it while
    // an update run holds the machine's update mutex. So the mutex is looked
    // at before the edit is sent and again once the agent has handled it.
    const RunMark before = UpdateRunMark(c);
    if (before == RunMark::Held) {
        return Fail("an update run holds the update mutex on the machine of the agent at " +
                    c.PeerText() + ", which drops list edits until the run ends: update-list " +
                    verb + " not sent");
    }
    std::string error;
    if (!SendCommand(c, o, body.data(), body.size(), &error)) return Fail(error);
    if (UpdateRunMark(c) == RunMark::Held) {
        return Fail("an update run began on the machine of the agent at " + c.PeerText() +
                    " while it took update-list " + verb +
                    ", which it may have dropped: run it again once the run has ended");
    }
    if (before == RunMark::Unknown) {
        std::printf(
            "update-list %s sent to the agent at %s; not confirmed: the agent answers no list edit "
            "and drops it while an update run goes on there\n",
            verb.c_str(), c.PeerText().c_str());
    } else {
        std::printf("update-list %s done by the agent at %s\n", verb.c_str(), c.PeerText().c_str());
    }
    return 0;
}

}  // namespace zqm
