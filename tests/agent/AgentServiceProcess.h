#pragma once
// A real ZQM_Agent for the tests: a server folder of its own with the
// service list and settings the test writes, a service database of its own
// (ZQM_SCM_ROOT), the agent started in that folder on a free port, and
// manager connections to it.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "agent/protocol/ManagementMessages.h"
#include "tests/platform/service/ServiceTestSupport.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/Files.h"
#include "tests/support/ScratchFolder.h"
#include "tools/manager/ManagerConnection.h"

namespace zqm::test {

using Body = std::vector<std::uint8_t>;

class AgentServiceProcess {
public:
    AgentServiceProcess() { std::filesystem::create_directories(Config()); }
    ~AgentServiceProcess() { Stop(); }

    std::string Folder() const { return m_server.Text(); }
    std::string Config() const { return m_server.File("Config"); }
    std::string LogFile() const { return m_server.File("Log/agent.log"); }
    const testing::ScopedServiceDatabase& Database() const { return m_db; }

    void WriteConfig(const std::string& name, const std::string& text) const {
        WriteFile(Config() + "/" + name, text);
    }
    std::string ReadConfig(const std::string& name) const {
        return ReadFile(Config() + "/" + name);
    }

    // Starts ZQM_Agent with the settings lines given (on top of a free port
    // and the test's log file); false when it does not report listening.
    bool Start(const std::string& settings = "") {
        WriteConfig("ZQM_Agent.ini", "[Agent]\nPort=0\nLogFile=Log/agent.log\n" + settings);
        m_agent = std::make_unique<ChildProcess>(std::vector<std::string>{ZQM_AGENT}, Folder());
        const std::string line = m_agent->ReadLine(20000);
        const std::string head = "ZQM_Agent: listening on 127.0.0.1:";
        if (line.compare(0, head.size(), head) != 0) {
            ADD_FAILURE() << "ZQM_Agent did not start: '" << line << "'";
            return false;
        }
        m_port = static_cast<std::uint16_t>(std::stoi(line.substr(head.size())));
        return true;
    }
    // SIGTERM, then waits for the end; the exit status (-1 when it had to be
    // killed after 20 s).
    int Stop() {
        if (m_agent == nullptr) return -1;
        const int status = m_agent->Stop(20000);
        m_agent.reset();
        return status;
    }
    bool Started() const { return m_agent != nullptr; }
    ChildProcess& Process() { return *m_agent; }
    std::uint16_t Port() const { return m_port; }

    std::unique_ptr<ManagerConnection> Connect() const {
        auto c = std::make_unique<ManagerConnection>();
        std::string error;
        EXPECT_TRUE(c->Open("127.0.0.1", m_port, 5000, &error)) << error;
        return c;
    }

private:
    testing::ScopedServiceDatabase m_db;
    ScratchFolder m_server{"agent"};
    std::unique_ptr<ChildProcess> m_agent;
    std::uint16_t m_port = 0;
};

inline std::uint16_t TypeOf(const Body& body) {
    return wire::MessageBody(body.data(), body.size()).Type();
}

// Every body received until the answer to a ping sent now (the ping answer
// itself not included). The agent answers in order, so whatever an earlier
// message caused has arrived by then.
inline std::vector<Body> UntilPingAnswer(ManagerConnection& c, int timeoutMs = 10000) {
    std::string error;
    EXPECT_TRUE(c.Send(wire::TypeOnly(wire::kPing), &error)) << error;
    std::vector<Body> got;
    Body body;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              until - std::chrono::steady_clock::now())
                              .count();
        if (left <= 0 || c.Receive(&body, static_cast<int>(left), &error) != ReceiveResult::Body) {
            ADD_FAILURE() << "no answer to a ping: " << error;
            return got;
        }
        if (TypeOf(body) == wire::kPingAnswer) return got;
        got.push_back(body);
    }
}

// The (name, state) of each 0x402 among the bodies, in order.
inline std::vector<std::pair<std::string, int>> Reports(const std::vector<Body>& bodies) {
    std::vector<std::pair<std::string, int>> out;
    for (const Body& b : bodies) {
        const wire::MessageBody m(b.data(), b.size());
        if (m.Type() == wire::kServiceState && m.Size() == wire::kServiceMessageSize) {
            out.emplace_back(std::string(m.Text(wire::kServiceNameOffset, wire::kNameField)),
                             m.U8(wire::kServiceByteOffset));
        }
    }
    return out;
}

// Waits up to timeoutMs for a 0x402 of name with the given state.
inline bool WaitForReport(ManagerConnection& c, const std::string& name, int state,
                          int timeoutMs = 10000) {
    Body body;
    std::string error;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              until - std::chrono::steady_clock::now())
                              .count();
        if (left <= 0 || c.Receive(&body, static_cast<int>(left), &error) != ReceiveResult::Body)
            return false;
        const auto r = Reports({body});
        if (!r.empty() && r[0].first == name && r[0].second == state) return true;
    }
}

}  // namespace zqm::test
