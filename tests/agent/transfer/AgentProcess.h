#pragma once
// A real ZQM_Agent for the transfer tests: started in a server folder with
// settings that listen on a port that was just free and admit every
// loopback manager (tried again on another port when that one was taken in
// between), its output read until it names its port; stopped with SIGTERM.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "common/named/GlobalObjects.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/Files.h"
#include "tests/support/FreePort.h"

namespace zqm::test {

// The agent under test: ZQM_TEST_AGENT names another build of it (a TSan
// build, say); otherwise the one built beside the tests.
inline std::string AgentProgram() {
    const char* other = std::getenv("ZQM_TEST_AGENT");
    return other != nullptr && *other != '\0' ? other : ZQM_AGENT_PROGRAM;
}

// Update runs hold the machine-wide mutex "zqm_update_process_overrap";
// other tests take it for a moment too. Waits (up to 30 s) until no one
// holds it, so a run this test starts is not refused for it.
inline bool WaitForNoUpdateRun() {
    for (int i = 0; i < 600; ++i) {
        GlobalMutexHolder probe;
        if (CreateGlobalMutex("zqm_update_process_overrap", false, probe) == kGlobalMutexCreated)
            return true;
        ::usleep(50000);
    }
    return false;
}

class AgentProcess {
public:
    // serverFolder must hold Config/; the agent's settings file is written,
    // with the lines of settings added to its [Agent] section.
    AgentProcess(const std::string& program, const std::string& serverFolder,
                 const std::string& settings = "") {
        for (int attempt = 0; attempt < 5 && m_port == 0; ++attempt)
            Start(program, serverFolder, settings);
    }
    ~AgentProcess() { Stop(); }
    AgentProcess(const AgentProcess&) = delete;
    AgentProcess& operator=(const AgentProcess&) = delete;

    std::uint16_t Port() const { return m_port; }
    int Pid() const { return m_agent != nullptr ? m_agent->Pid() : -1; }

    // SIGTERM, then the exit status (-1 when it had to be killed).
    int Stop() { return m_agent != nullptr ? m_agent->Stop(10000) : -1; }

private:
    void Start(const std::string& program, const std::string& serverFolder,
               const std::string& settings) {
        m_agent.reset();
        const std::uint16_t port = FreePort();
        WriteFile(serverFolder + "/Config/ZQM_Agent.ini",
                  "[Agent]\nPort=" + std::to_string(port) +
                      "\nAllow=*\nLogFile=Log\\ZQM_Agent.log\nLogDisconnects=1\n" + settings);
        ChildOptions options;
        options.folder = serverFolder;
        options.environment = {"ZQM_SCM_ROOT=" + serverFolder + "/scm"};
        options.errors = ChildStream::ToOutput;
        m_agent = std::make_unique<ChildProcess>(std::vector<std::string>{program}, options);
        // "ZQM_Agent: listening on 127.0.0.1:PORT (log: ...)"
        for (int i = 0; i < 20 && m_port == 0; ++i) {
            const std::string line = m_agent->ReadLine(20000);
            if (line.empty()) break;
            if (line.find("listening on 127.0.0.1:") != std::string::npos) m_port = port;
        }
    }

    std::unique_ptr<ChildProcess> m_agent;
    std::uint16_t m_port = 0;
};

}  // namespace zqm::test
