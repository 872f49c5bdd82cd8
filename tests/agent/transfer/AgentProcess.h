#pragma once
// A real ZQM_Agent for the transfer tests: started in a server folder with
// settings that listen on a port that was just free and admit every
// loopback manager (tried again on another port when that one was taken in
// between), its output read until it names its port; stopped with SIGTERM.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/named/GlobalObjects.h"
#include "tests/agent/AgentTestDir.h"
#include "tests/agent/transfer/FrameClient.h"

extern char** environ;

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
        if (CreateGlobalMutex("zqm_update_process_overrap", false, probe) == kGlobalMutexCreated) return true;
        ::usleep(50000);
    }
    return false;
}

class AgentProcess {
public:
    // serverFolder must hold Config/; the agent's settings file is written.
    AgentProcess(const std::string& program, const std::string& serverFolder) {
        for (int attempt = 0; attempt < 5 && m_port == 0; ++attempt) Start(program, serverFolder);
    }
    ~AgentProcess() {
        Stop();
        if (m_out >= 0) ::close(m_out);
    }
    AgentProcess(const AgentProcess&) = delete;
    AgentProcess& operator=(const AgentProcess&) = delete;

    std::uint16_t Port() const { return m_port; }
    pid_t Pid() const { return m_pid; }

    // SIGTERM, then the exit status (-1 when it had to be killed).
    int Stop() {
        if (m_pid <= 0) return m_status;
        ::kill(m_pid, SIGTERM);
        for (int i = 0; i < 1000; ++i) {
            int status = 0;
            if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_pid = -1;
                m_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
                return m_status;
            }
            ::usleep(10000);
        }
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
        m_pid = -1;
        return m_status = -1;
    }

private:
    static std::uint16_t FreePort() {
        const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a = Address("127.0.0.1", 0);
        socklen_t n = sizeof a;
        std::uint16_t port = 0;
        if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
            ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &n) == 0) {
            port = ntohs(a.sin_port);
        }
        ::close(s);
        return port;
    }

    void Start(const std::string& program, const std::string& serverFolder) {
        Stop();
        if (m_out >= 0) ::close(m_out);
        m_out = -1;
        const std::uint16_t port = FreePort();
        WriteFile(serverFolder + "/Config/ZQM_Agent.ini", "[Agent]\nPort=" + std::to_string(port) +
                                                              "\nAllow=*\nLogFile=Log\\ZQM_Agent.log\n");
        int out[2];
        if (::pipe2(out, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_adddup2(&actions, out[1], 2);
        posix_spawn_file_actions_addchdir_np(&actions, serverFolder.c_str());
        std::vector<std::string> env;
        for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
        env.push_back("ZQM_SCM_ROOT=" + serverFolder + "/scm");
        std::vector<char*> envp;
        for (std::string& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        std::string path = program;
        char* argv[] = {path.data(), nullptr};
        if (posix_spawn(&m_pid, argv[0], &actions, nullptr, argv, envp.data()) != 0) m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        m_out = out[0];
        // "ZQM_Agent: listening on 127.0.0.1:PORT (log: ...)"
        for (int i = 0; i < 20 && m_port == 0; ++i) {
            const std::string line = ReadLine();
            if (line.empty()) break;
            if (line.find("listening on 127.0.0.1:") != std::string::npos) m_port = port;
        }
    }

    std::string ReadLine(int timeoutMs = 20000) {
        std::string line;
        for (;;) {
            pollfd p{m_out, POLLIN, 0};
            if (::poll(&p, 1, timeoutMs) <= 0) return line;
            char c;
            if (::read(m_out, &c, 1) != 1) return line;
            if (c == '\n') return line;
            line += c;
        }
    }

    pid_t m_pid = -1;
    int m_out = -1;
    int m_status = -1;
    std::uint16_t m_port = 0;
};

}  // namespace zqm::test
