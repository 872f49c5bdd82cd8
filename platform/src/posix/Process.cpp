#include "platform/Process.h"

#include <limits.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <thread>

#include "platform/Path.h"
#include "platform/Time.h"
#include "platform/src/posix/SpawnAttributes.h"

extern char** environ;

namespace zqm::platform {

namespace {

bool IsExecutableFile(const std::string& path) {
    struct stat st {};
    // The regular-file test is needed because folders usually pass the X_OK check too.
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
           ::access(path.c_str(), X_OK) == 0;
}

bool HasFolder(const std::string& program) {
    for (char c : program) {
        if (IsPathSeparator(c)) return true;
    }
    return false;
}

// A name with a separator is taken as a path and not searched for. A bare name is tried in the
// running executable's folder, then the current directory, then the PATH folders in order. The
// output path is written only on success.
bool FindAsNamed(const std::string& program, std::string& path) {
    if (HasFolder(program)) {
        const std::string resolved = ResolvePath(program);
        if (!IsExecutableFile(resolved)) return false;
        path = resolved;
        return true;
    }
    std::vector<std::string> folders;
    const std::string self = ExecutablePath();
    if (!self.empty()) folders.emplace_back(FolderPart(self));
    folders.emplace_back(".");
    if (const char* envPath = std::getenv("PATH")) {
        std::string_view rest(envPath);
        while (!rest.empty()) {
            const std::size_t colon = rest.find(':');
            const std::string_view folder = rest.substr(0, colon);
            // Empty PATH entries are dropped: "/bin::/usr/bin" adds two folders.
            if (!folder.empty()) folders.emplace_back(folder);
            if (colon == std::string_view::npos) break;
            rest.remove_prefix(colon + 1);
        }
    }
    for (const std::string& folder : folders) {
        // Going through ResolvePath makes the search ignore case in every folder.
        const std::string candidate = ResolvePath(JoinPath(folder, program));
        if (IsExecutableFile(candidate)) {
            path = candidate;
            return true;
        }
    }
    return false;
}

}  // namespace

std::string ExecutablePath() {
    char buffer[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0) return {};
    // readlink writes no terminating zero, so the string is built from the returned length.
    return std::string(buffer, static_cast<std::size_t>(n));
}

bool FindProgram(const std::string& program, std::string& path) {
    if (program.empty()) return false;
    if (FindAsNamed(program, path)) return true;
    // Command lines may name "tool.exe" where the file is just "tool". The full name is tried
    // first, and the length check keeps a bare ".exe" from turning into an empty name.
    if (EndsWithNoCase(program, ".exe") && program.size() > 4) {
        return FindAsNamed(program.substr(0, program.size() - 4), path);
    }
    return false;
}

bool StartProcess(const std::vector<std::string>& args, const StartOptions& options, int* pid) {
    if (args.empty()) {
        errno = EINVAL;
        return false;
    }
    std::string program;
    if (!FindProgram(args[0], program)) {
        errno = ENOENT;
        return false;
    }
    if (program[0] != kPathSeparator) {
        // The program is found relative to our current directory; the child
        // may start in another one before it is loaded.
        char cwd[PATH_MAX];
        if (::getcwd(cwd, sizeof cwd) == nullptr) return false;
        program = JoinPath(cwd, program);
    }
    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    std::string folder;
    if (!options.workingDirectory.empty()) {
        folder = ResolvePath(options.workingDirectory);
        posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    }
    posix_spawnattr_t attr;
    InitSpawnAttributes(attr);

    pid_t child = -1;
    const int rc = ::posix_spawn(&child, program.c_str(), &actions, &attr, argv.data(), environ);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        errno = rc;
        return false;
    }
    if (pid != nullptr) *pid = child;
    if (!options.waitable) {
        // Collect the exit so no zombie stays behind; the program runs on alone.
        std::thread([child] {
            int status = 0;
            while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
            }
        }).detach();
    }
    return true;
}

// False means either that time ran out or that waitpid failed, for instance because pid is not a
// child of this process. A true result consumes the exit status, so a second call for the same
// child cannot succeed.
bool WaitProcess(int pid, std::uint32_t timeoutMs, int* exitCode) {
    const std::uint32_t start = TickCount();
    for (;;) {
        int status = 0;
        const pid_t r = ::waitpid(pid, &status, WNOHANG);
        if (r == pid) {
            // A child killed by a signal reports 128 plus its number, as shells do: signal 9 gives
            // 137.
            if (exitCode != nullptr) {
                *exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            return true;
        }
        if (r < 0 && errno != EINTR) return false;
        // The child is checked before the clock, so a timeout of 0 is a single non-blocking test.
        // The value 0xFFFFFFFF waits without limit.
        if (timeoutMs != 0xFFFFFFFFu && TickCount() - start >= timeoutMs) return false;
        SleepMs(5);
    }
}

}  // namespace zqm::platform
