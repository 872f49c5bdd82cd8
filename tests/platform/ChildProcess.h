#pragma once
// A child process for tests, started without a shell (optionally in another
// current directory), with its stdin and stdout on pipes: the test reads the
// child's report lines and ends a holding child by closing stdin, or kills
// it. Killed and reaped when the object goes.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

extern char** environ;

namespace zqm::test {

class ChildProcess {
public:
    explicit ChildProcess(const std::vector<std::string>& args,
                          const std::string& workingDirectory = "") {
        int in[2];
        int out[2];
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        if (!workingDirectory.empty()) {
            posix_spawn_file_actions_addchdir_np(&actions, workingDirectory.c_str());
        }
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        if (posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        m_stdin = in[1];
        m_stdout = out[0];
    }
    ~ChildProcess() {
        CloseStdin();
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            Wait();
        }
        if (m_stdout >= 0) ::close(m_stdout);
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool Started() const { return m_pid > 0; }

    // One line of the child's output without its line feed; "" on end of
    // output or after timeoutMs.
    std::string ReadLine(int timeoutMs = 10000) {
        std::string line;
        for (;;) {
            pollfd p{m_stdout, POLLIN, 0};
            if (::poll(&p, 1, timeoutMs) <= 0) return line;
            char c;
            if (::read(m_stdout, &c, 1) != 1) return line;
            if (c == '\n') return line;
            line += c;
        }
    }
    void CloseStdin() {
        if (m_stdin >= 0) ::close(m_stdin);
        m_stdin = -1;
    }
    void Kill() {
        if (m_pid > 0) ::kill(m_pid, SIGKILL);
    }
    void Signal(int signal) {
        if (m_pid > 0) ::kill(m_pid, signal);
    }
    // True while the child runs (it has not ended, or was not reaped yet).
    bool Running() {
        if (m_pid <= 0) return false;
        int status = 0;
        const pid_t r = ::waitpid(m_pid, &status, WNOHANG);
        if (r == 0) return true;
        m_pid = -1;
        m_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return false;
    }
    // The exit status after Running() saw the child end.
    int EndedStatus() const { return m_status; }
    // Waits for the child to end; its exit status, or -1.
    int Wait() {
        if (m_pid <= 0) return -1;
        int status = 0;
        ::waitpid(m_pid, &status, 0);
        m_pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    pid_t m_pid = -1;
    int m_status = -1;
    int m_stdin = -1;
    int m_stdout = -1;
};

}  // namespace zqm::test
