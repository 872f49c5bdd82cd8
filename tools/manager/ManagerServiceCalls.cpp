#include "tools/manager/ManagerServiceCalls.h"

#include <algorithm>

namespace zqm {

using Body = std::vector<std::uint8_t>;

int MillisecondsLeft(std::chrono::steady_clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          deadline - std::chrono::steady_clock::now())
                          .count();
    return left > 0 ? static_cast<int>(left) : 0;
}

ServiceReport ReadReport(const Body& body) {
    const wire::MessageBody m(body.data(), body.size());
    return {std::string(m.Text(wire::kServiceNameOffset, wire::kNameField)),
            m.U8(wire::kServiceByteOffset)};
}

bool IsReport(const Body& body) {
    const wire::MessageBody m(body.data(), body.size());
    return m.Type() == wire::kServiceState && m.Holds(wire::kServiceMessageSize);
}

bool ReadStatus(ManagerConnection& c, const ManagerOptions& o, std::vector<ServiceReport>* reports,
                std::string* error) {
    if (!c.Send(wire::TypeOnly(wire::kPing), error)) return false;
    return ReceiveUntil(
        c, o,
        [&](const Body& body) {
            if (IsReport(body)) {
                ServiceReport r = ReadReport(body);
                auto same = std::find_if(reports->begin(), reports->end(),
                                         [&](const ServiceReport& x) { return x.name == r.name; });
                if (same != reports->end())
                    same->state = r.state;
                else
                    reports->push_back(r);
            }
            return wire::MessageBody(body.data(), body.size()).Type() == wire::kPingAnswer;
        },
        "answer to a ping", error);
}

const ServiceReport* FindReport(const std::vector<ServiceReport>& reports,
                                const std::string& name) {
    for (const ServiceReport& r : reports) {
        if (r.name == name) return &r;
    }
    return nullptr;
}

// The service must be listed; nothing is sent when it already is where it
// should be. The agent asks the service manager itself (a service added a
// moment ago is installed before the agent's next report says so), and
// reports a change before it answers the ping that follows.
ControlOutcome ControlService(const ManagerOptions& o, const std::string& name, bool start,
                              std::uint8_t* state, std::string* error) {
    ManagerConnection c;
    if (!OpenConnection(o, c, error)) return ControlOutcome::Failed;
    std::vector<ServiceReport> reports;
    if (!ReadStatus(c, o, &reports, error)) return ControlOutcome::Failed;
    const ServiceReport* current = FindReport(reports, name);
    if (current == nullptr) {
        *error = name + " is not in the service list of the agent at " + c.PeerText();
        return ControlOutcome::Failed;
    }
    const auto reached = [start](std::uint8_t s) {
        return start ? s == wire::kStateRunning
                     : s == wire::kStateStopped || s == wire::kStateStopping;
    };
    *state = current->state;
    if (reached(current->state)) return ControlOutcome::Already;
    if (!c.Send(wire::ServiceMessage(wire::kServiceControl, name, start ? 0 : 1), error))
        return ControlOutcome::Failed;
    std::vector<ServiceReport> after;
    if (!ReadStatus(c, o, &after, error)) return ControlOutcome::Failed;
    const ServiceReport* now = FindReport(after, name);
    if (now == nullptr) {
        *error = "the agent reported no change of " + name +
                 ": it is not installed, or the service manager "
                 "refused (see the agent's log and zqm-sc query " +
                 name + ")";
        return ControlOutcome::Failed;
    }
    *state = now->state;
    return reached(now->state) ? ControlOutcome::Reached : ControlOutcome::NotReached;
}

bool ConsoleCall(const ManagerOptions& o, const std::string& name, const std::string& command,
                 std::string* answer, std::string* error) {
    if (command.size() > wire::kMaxConsoleCommandInFrame) {
        *error = "the console command is " + std::to_string(command.size()) + " bytes; at most " +
                 std::to_string(wire::kMaxConsoleCommandInFrame) + " fit one message";
        return false;
    }
    ManagerConnection c;
    if (!OpenConnection(o, c, error)) return false;
    if (!c.Send(wire::ConsoleCommand(name, command), error)) return false;
    const bool answered = ReceiveUntil(
        c, o,
        [&](const Body& body) {
            const wire::MessageBody m(body.data(), body.size());
            if (m.Type() != wire::kConsoleAnswer ||
                m.Text(wire::kServiceNameOffset, wire::kNameField) != name) {
                return false;
            }
            *answer = std::string(m.Text(wire::kConsoleTextOffset, wire::kConsoleTextField));
            return true;
        },
        "console answer", error);
    if (!answered) return false;
    if (*answer == "error console command service not found") {
        *error = name + " is not in the agent's service list, or the command is too long (" +
                 *answer + ")";
        return false;
    }
    if (*answer == "error console command write") {
        *error = name + " did not take the command within 250 ms: is the game server running? (" +
                 *answer + ")";
        return false;
    }
    return true;
}

}  // namespace zqm
