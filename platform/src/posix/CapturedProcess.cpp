#include "platform/CapturedProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "platform/src/posix/SpawnAttributes.h"

extern char** environ;

namespace zqm::platform {

namespace {

using Clock = std::chrono::steady_clock;

void CloseBoth(int fds[2]) {
    for (int i = 0; i < 2; ++i) {
        if (fds[i] >= 0) ::close(fds[i]);
        fds[i] = -1;
    }
}

// Reads what is there; false at end of stream or on an error.
bool Drain(int fd, std::string* into) {
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            into->append(buffer, static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        return n < 0 && errno == EAGAIN;
    }
}

int ExitStatus(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }

}  // namespace

CapturedRun RunCaptured(const std::vector<std::string>& args, int timeoutMs) {
    CapturedRun run;
    if (args.empty()) {
        run.startError = "no program given";
        return run;
    }
    int out[2] = {-1, -1};
    int err[2] = {-1, -1};
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) {
        run.startError = std::string("cannot make a pipe: ") + std::strerror(errno);
        CloseBoth(out);
        CloseBoth(err);
        return run;
    }
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    posix_spawnattr_t attr;
    InitSpawnAttributes(attr);
    pid_t child = -1;
    const int rc = ::posix_spawn(&child, args[0].c_str(), &actions, &attr, argv.data(), environ);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    ::close(err[1]);
    if (rc != 0) {
        run.startError = "cannot start " + args[0] + ": " + std::strerror(rc);
        ::close(out[0]);
        ::close(err[0]);
        return run;
    }
    run.started = true;
    ::fcntl(out[0], F_SETFL, O_NONBLOCK);
    ::fcntl(err[0], F_SETFL, O_NONBLOCK);

    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    std::string* sinks[2] = {&run.output, &run.errors};
    int open = 2;
    while (open > 0) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) {
            run.timedOut = true;
            break;
        }
        const int n = ::poll(fds, 2, static_cast<int>(left));
        if (n < 0 && errno != EINTR) break;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
            if (!Drain(fds[i].fd, sinks[i])) {
                ::close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            }
        }
    }
    for (pollfd& p : fds) {
        if (p.fd >= 0) ::close(p.fd);
    }
    // Output closed does not mean ended (a child may close its streams and
    // go on), so the limit still holds for the wait.
    int status = 0;
    for (;;) {
        if (!run.timedOut && Clock::now() >= deadline) run.timedOut = true;
        if (run.timedOut) ::kill(child, SIGKILL);
        const pid_t r = ::waitpid(child, &status, run.timedOut ? 0 : WNOHANG);
        if (r == child) {
            run.exitCode = ExitStatus(status);
            break;
        }
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) break;
        ::usleep(2000);
    }
    if (run.timedOut) run.exitCode = -1;
    return run;
}

}  // namespace zqm::platform
