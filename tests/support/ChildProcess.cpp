#include "tests/support/ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>

extern char** environ;

namespace zqm::test {

namespace {

using Clock = std::chrono::steady_clock;

int LeftMs(Clock::time_point until) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// The test's environment with the given entries in place of the same names.
std::vector<std::string> Environment(const std::vector<std::string>& extra) {
    std::vector<std::string> out;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        bool replaced = false;
        for (const std::string& x : extra) {
            const std::size_t name = x.find('=');
            if (name != std::string::npos && entry.compare(0, name + 1, x, 0, name + 1) == 0)
                replaced = true;
        }
        if (!replaced) out.push_back(entry);
    }
    out.insert(out.end(), extra.begin(), extra.end());
    return out;
}

void ClosePipe(int (&fds)[2]) {
    for (int& fd : fds) {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
}

}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& args, const std::string& folder)
    : ChildProcess(args, ChildOptions{folder}) {}

ChildProcess::ChildProcess(const std::vector<std::string>& args, const ChildOptions& options) {
    if (args.empty()) {
        m_startError = "cannot start a program: no arguments";
        return;
    }
    int in[2] = {-1, -1};
    int out[2] = {-1, -1};
    int err[2] = {-1, -1};
    const bool pipeOut = options.output == ChildStream::Pipe;
    const bool pipeErr = options.errors == ChildStream::Pipe;
    if (::pipe2(in, O_CLOEXEC) != 0 || (pipeOut && ::pipe2(out, O_CLOEXEC) != 0) ||
        (pipeErr && ::pipe2(err, O_CLOEXEC) != 0)) {
        m_startError = "cannot start " + args[0] + ": no pipe: " + std::strerror(errno);
        ClosePipe(in);
        ClosePipe(out);
        ClosePipe(err);
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    if (pipeOut) posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    if (options.output == ChildStream::Discard) {
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    }
    if (pipeErr) posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    if (options.errors == ChildStream::ToOutput) posix_spawn_file_actions_adddup2(&actions, 1, 2);
    if (options.errors == ChildStream::Discard) {
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    }
    if (!options.folder.empty())
        posix_spawn_file_actions_addchdir_np(&actions, options.folder.c_str());

    std::vector<std::string> argStrings = args;
    std::vector<char*> argv;
    for (std::string& a : argStrings) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> envStrings = Environment(options.environment);
    std::vector<char*> envp;
    for (std::string& e : envStrings) envp.push_back(e.data());
    envp.push_back(nullptr);

    pid_t pid = -1;
    const int spawned =
        options.searchPath
            ? posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data())
            : posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    if (out[1] >= 0) ::close(out[1]);
    if (err[1] >= 0) ::close(err[1]);
    m_stdin = in[1];
    m_stdout = out[0];
    m_stderr = err[0];
    if (spawned != 0) {
        m_startError = "cannot start " + args[0] + ": " + std::strerror(spawned);
        return;
    }
    m_pid = pid;
}

ChildProcess::~ChildProcess() {
    CloseStdin();
    if (m_pid > 0) {
        Kill();
        Wait();
    }
    if (m_stdout >= 0) ::close(m_stdout);
    if (m_stderr >= 0) ::close(m_stderr);
}

std::string ChildProcess::ReadLine(int timeoutMs) {
    std::string line;
    if (m_stdout < 0) return line;
    for (;;) {
        pollfd p{m_stdout, POLLIN, 0};
        if (::poll(&p, 1, timeoutMs) <= 0) return line;
        char c;
        if (::read(m_stdout, &c, 1) != 1) return line;
        if (c == '\n') return line;
        line += c;
    }
}

bool ChildProcess::ReadToEnd(std::string* output, std::string* errors, int timeoutMs) {
    const auto until = Clock::now() + std::chrono::milliseconds(timeoutMs);
    pollfd fds[2] = {{m_stdout, POLLIN, 0}, {m_stderr, POLLIN, 0}};
    std::string* sinks[2] = {output, errors};
    for (;;) {
        if (fds[0].fd < 0 && fds[1].fd < 0) return true;
        const int left = LeftMs(until);
        if (left == 0) return false;
        // A negative descriptor is skipped by poll.
        if (::poll(fds, 2, left) < 0 && errno != EINTR) return false;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            char buffer[4096];
            const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                if (sinks[i] != nullptr) sinks[i]->append(buffer, static_cast<std::size_t>(n));
                continue;
            }
            // End of this stream: it stays open in the object but is no
            // longer polled.
            fds[i].fd = -1;
        }
    }
}

bool ChildProcess::WriteInput(const std::string& bytes) {
    for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t n = ::write(m_stdin, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += std::size_t(n);
    }
    return true;
}

void ChildProcess::CloseStdin() {
    if (m_stdin >= 0) ::close(m_stdin);
    m_stdin = -1;
}

void ChildProcess::Terminate() { Signal(SIGTERM); }

void ChildProcess::Kill() { Signal(SIGKILL); }

void ChildProcess::Signal(int signal) {
    if (m_pid > 0) ::kill(m_pid, signal);
}

void ChildProcess::Reaped(int waitStatus) {
    m_pid = -1;
    m_reaped = true;
    m_status = WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : -1;
}

bool ChildProcess::Running() {
    if (m_pid <= 0) return false;
    int status = 0;
    const pid_t r = ::waitpid(m_pid, &status, WNOHANG);
    if (r == 0) return true;
    if (r == m_pid) {
        Reaped(status);
    } else {
        m_pid = -1;
        m_reaped = true;
    }
    return false;
}

int ChildProcess::Wait() {
    if (m_pid <= 0) return m_status;
    int status = 0;
    if (::waitpid(m_pid, &status, 0) == m_pid) {
        Reaped(status);
    } else {
        m_pid = -1;
        m_reaped = true;
    }
    return m_status;
}

int ChildProcess::Stop(int graceMs) {
    if (m_pid <= 0) return m_status;
    Terminate();
    const auto until = Clock::now() + std::chrono::milliseconds(graceMs);
    while (Running()) {
        if (Clock::now() > until) {
            Kill();
            Wait();
            return m_status = -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return m_status;
}

}  // namespace zqm::test
