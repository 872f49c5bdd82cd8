#pragma once
// The single-agent exchanges behind zqm-manager's service commands, without
// printing: reading every state report, starting or stopping a listed
// service, and a console command's round trip. zqm-manager's commands print
// what these return; the dashboard (serve-ui) answers its requests with it.
// Threads: any thread, one connection per call. Owns nothing beyond the
// call.
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "agent/protocol/ManagementMessages.h"
#include "tools/manager/ManagerCommands.h"

namespace zqm {

struct ServiceReport {
    std::string name;
    std::uint8_t state = 0;
};

// Whether a body is a state report (0x402), and what it says.
bool IsReport(const std::vector<std::uint8_t>& body);
ServiceReport ReadReport(const std::vector<std::uint8_t>& body);

// Milliseconds from now until deadline, 0 when it has passed.
int MillisecondsLeft(std::chrono::steady_clock::time_point deadline);

// Receives until accept(body) says done, within the options' time-out.
// false with *error on time-out or a closed connection.
template <class Accept>
bool ReceiveUntil(ManagerConnection& c, const ManagerOptions& o, Accept&& accept,
                  const std::string& waitingFor, std::string* error) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(o.timeoutMs);
    std::vector<std::uint8_t> body;
    for (;;) {
        std::string why;
        switch (c.Receive(&body, MillisecondsLeft(deadline), &why)) {
            case ReceiveResult::Body:
                if (accept(body)) return true;
                break;
            case ReceiveResult::Timeout:
                *error = "no " + waitingFor + " from the agent at " + c.PeerText() + " within " +
                         std::to_string(o.timeoutMs / 1000.0).substr(0, 4) + " s";
                return false;
            default:
                *error = why + " while waiting for " + waitingFor;
                return false;
        }
    }
}

// Sends a ping and collects the state reports that arrive before its
// answer: on a new connection, one for every listed service (the agent
// answers in order). A name reported twice keeps its place and the later
// state.
bool ReadStatus(ManagerConnection& c, const ManagerOptions& o, std::vector<ServiceReport>* reports,
                std::string* error);

// The report of name among reports, or nullptr.
const ServiceReport* FindReport(const std::vector<ServiceReport>& reports, const std::string& name);

enum class ControlOutcome {
    Failed,      // *error says why; nothing may have been sent
    Already,     // it already was running (start) or stopping/stopped (stop): nothing sent
    Reached,     // sent, and the agent reported the state asked for
    NotReached,  // sent, and the agent reported another state
};

// Starts (start) or stops a listed service on the agent of the options and
// waits for the agent's report; *state is the state it reported last.
ControlOutcome ControlService(const ManagerOptions& o, const std::string& name, bool start,
                              std::uint8_t* state, std::string* error);

// Hands command to the game server of the listed service name and returns
// its answer; false with *error when the command does not fit a message,
// the agent cannot be reached or answers with one of its two errors.
bool ConsoleCall(const ManagerOptions& o, const std::string& name, const std::string& command,
                 std::string* answer, std::string* error);

}  // namespace zqm
