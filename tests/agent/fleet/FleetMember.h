#pragma once
// The agents of the fleet tests: real ZQM_Agents, each in a server folder
// and with a service database of its own, and the fleet file lines that
// name them.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/ServiceManager.h"
#include "tests/platform/service/ServiceTestSupport.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/Files.h"
#include "tests/support/FreePort.h"
#include "tests/support/ScratchFolder.h"

namespace zqm::test {

// One ZQM_Agent in a server folder of its own, on a free port of the given
// address, listing zq_game as a real (test) service that is installed and
// stopped.
class FleetMember {
public:
    bool Start(const std::string& address, const std::string& updateList = "") {
        std::filesystem::create_directories(m_folder.File("Config"));
        WriteFile(m_folder.File("Config/ZQM_Service.ini"), "zq_game|g|g|bin\\zq_game.exe\n");
        if (!updateList.empty()) WriteFile(m_folder.File("Config/ZQM_Update.ini"), updateList);
        platform::ServiceManager manager(m_db.Root());
        platform::ServiceConfig config;
        config.name = "zq_game";
        config.displayName = "zq_game";
        config.binaryPath = testing::TestServiceCommand(ZQM_TEST_SERVICE);
        if (manager.Open() != platform::kErrorSuccess ||
            manager.Create(config) != platform::kErrorSuccess) {
            return false;
        }
        // Another process may take the free port in between: another one.
        for (int attempt = 0; attempt < 5 && m_port == 0; ++attempt) {
            const std::uint16_t port = FreePort();
            if (Launch(address, port)) m_port = port;
        }
        m_address = address;
        return m_port != 0;
    }
    // Ends the agent in order (its folder, database and port stay); its exit
    // status.
    int StopAgent() {
        const int status = m_agent != nullptr ? m_agent->Stop(20000) : -1;
        m_agent.reset();
        return status;
    }
    // Starts the agent again on the port it had.
    bool RestartAgent() { return m_port != 0 && Launch(m_address, m_port); }
    ~FleetMember() {
        if (m_agent != nullptr) {
            EXPECT_EQ(m_agent->Stop(20000), 0);
        }
    }

    std::uint16_t Port() const { return m_port; }
    std::uint32_t GameServerState() const { return testing::CurrentState(m_db.Root(), "zq_game"); }
    std::string File(const std::string& name) const { return m_folder.File(name); }

private:
    bool Launch(const std::string& address, std::uint16_t port) {
        WriteFile(m_folder.File("Config/ZQM_Agent.ini"),
                  "[Agent]\nListenAddress=" + address + "\nPort=" + std::to_string(port) +
                      "\nAllow=*\nLogFile=Log\\ZQM_Agent.log\n");
        ChildOptions options;
        options.folder = m_folder.Text();
        options.environment = {"ZQM_SCM_ROOT=" + m_db.Root()};
        options.errors = ChildStream::ToOutput;
        m_agent =
            std::make_unique<ChildProcess>(std::vector<std::string>{ZQM_AGENT_PROGRAM}, options);
        for (int i = 0; i < 20; ++i) {
            const std::string line = m_agent->ReadLine(20000);
            if (line.empty()) return false;
            if (line.find("listening on " + address + ":") != std::string::npos) return true;
        }
        return false;
    }

    testing::ScopedServiceDatabase m_db;
    ScratchFolder m_folder{"fleet-agent"};
    std::unique_ptr<ChildProcess> m_agent;  // last: ends before its folder and database
    std::uint16_t m_port = 0;
    std::string m_address;
};

inline std::string Line(const std::string& name, const std::string& host, std::uint16_t port) {
    return name + " zqm_host=" + host + " zqm_port=" + std::to_string(port) +
           " ansible_connection=local\n";
}

}  // namespace zqm::test
