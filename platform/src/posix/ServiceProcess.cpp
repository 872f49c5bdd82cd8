#include "platform/src/posix/ServiceProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "platform/Path.h"
#include "platform/ServiceManager.h"

extern char** environ;

namespace zqm::platform::service {
namespace {

// Read once, as it cannot change while this process runs; C++ makes the first call thread-safe.
const std::string& BootId() {
    static const std::string id = [] {
        std::ifstream in("/proc/sys/kernel/random/boot_id");
        std::string s;
        std::getline(in, s);
        return s;
    }();
    return id;
}

// Reads the state letter and start time of /proc/<pid>/stat.
bool ReadStat(int pid, char* state, std::uint64_t* startTime) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/stat", pid);
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    // One read is enough: the text may be cut off as long as field 22 is in it. The last byte is
    // kept for the terminator.
    char buf[1024];
    const ssize_t n = ::read(fd, buf, sizeof buf - 1);
    ::close(fd);
    if (n <= 0) {
        return false;
    }
    buf[n] = '\0';
    // The command name may hold blanks and parentheses: fields start after the last ')'.
    const char* p = std::strrchr(buf, ')');
    if (p == nullptr) {
        return false;
    }
    ++p;
    // The name in parentheses is field 2, so the next word is field 3. In "7 (a) b) S 1" the last
    // ')' leads to S as the state and 1 as field 4.
    int field = 2;
    while (*p != '\0') {
        while (*p == ' ') {
            ++p;
        }
        if (*p == '\0') {
            break;
        }
        ++field;
        if (field == 3) {
            *state = *p;
        } else if (field == 22) {
            *startTime = std::strtoull(p, nullptr, 10);
            return true;
        }
        while (*p != ' ' && *p != '\0') {
            ++p;
        }
    }
    return false;
}

std::uint32_t ErrnoToError(int e) {
    switch (e) {
        case ENOENT:
        case ENOTDIR:
            return kErrorFileNotFound;
        case EACCES:
        case EPERM:
            return kErrorAccessDenied;
        case ENOEXEC:
            return kErrorBadExeFormat;
        case ENOMEM:
            return kErrorNotEnoughMemory;
        default:
            return kErrorInvalidParameter;
    }
}

}  // namespace

bool ReadProcessIdentity(int pid, ProcessIdentity* identity) {
    char state = 0;
    std::uint64_t start = 0;
    // On failure *identity is left untouched, which SpawnDetached makes up for by filling it in
    // itself.
    if (pid <= 0 || !ReadStat(pid, &state, &start)) {
        return false;
    }
    // A zombie still has its /proc entry, so a successful read does not yet mean that it lives.
    if (state == 'Z' || state == 'X') {
        ::waitpid(pid, nullptr, WNOHANG);  // our own child: reap it; otherwise harmless
        return false;
    }
    identity->pid = pid;
    identity->startTime = start;
    identity->bootId = BootId();
    return true;
}

bool IsProcessAlive(const ProcessIdentity& identity) {
    if (identity.pid <= 0 || identity.bootId != BootId()) {
        return false;
    }
    ProcessIdentity now;
    // If pid 812 was recorded with start time 5000 and 812 now started at 90000, the recorded
    // process has ended. Start times count from boot, so the boot id is compared first.
    return ReadProcessIdentity(identity.pid, &now) && now.startTime == identity.startTime;
}

bool ParseBinaryPath(const std::string& binaryPath, std::vector<std::string>* argv) {
    argv->clear();
    if (binaryPath.empty()) {
        return false;
    }
    // Without a leading quote blanks do not split: /opt/my app/run is one program with no
    // arguments.
    if (binaryPath[0] != '"') {
        argv->push_back(binaryPath);
        return true;
    }
    std::string current;
    bool inQuotes = false;
    // Tells an empty quoted argument from none at all: "/bin/x" "" b gives three entries, the
    // second one empty.
    bool have = false;
    for (char c : binaryPath) {
        // Quotes are dropped and may stand inside a word, so a"b c"d becomes ab cd. A backslash
        // has no special meaning.
        if (c == '"') {
            inQuotes = !inQuotes;
            have = true;
        } else if ((c == ' ' || c == '\t') && !inQuotes) {
            if (have) {
                argv->push_back(current);
                current.clear();
                have = false;
            }
        } else {
            current += c;
            have = true;
        }
    }
    if (have) {
        argv->push_back(current);
    }
    // An empty program or an unclosed quote fails; argv may then still hold the pieces found so
    // far.
    return !argv->empty() && !(*argv)[0].empty() && !inQuotes;
}

std::uint32_t SpawnDetached(const std::vector<std::string>& argv, const std::string& logPath,
                            const std::vector<std::string>& environment,
                            ProcessIdentity* identity) {
    if (argv.empty()) {
        return kErrorInvalidParameter;
    }
    // The path is looked up as Windows would: components without regard to case.
    const std::string program = ResolvePath(argv[0]);
    struct stat st {};
    if (::stat(program.c_str(), &st) != 0) {
        return ErrnoToError(errno);
    }
    if (!S_ISREG(st.st_mode)) {
        return kErrorAccessDenied;
    }
    const std::size_t slash = program.find_last_of('/');
    const std::string folder =
        slash == std::string::npos ? std::string(".") : program.substr(0, slash + 1);

    std::vector<char*> args;
    for (const std::string& a : argv) {
        args.push_back(const_cast<char*>(a.c_str()));
    }
    args.push_back(nullptr);
    std::vector<std::string> names;
    for (const std::string& e : environment) {
        names.push_back(e.substr(0, e.find('=') + 1));
    }
    std::vector<char*> env;
    for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
        bool replaced = false;
        for (const std::string& n : names) {
            replaced = replaced || std::strncmp(*e, n.c_str(), n.size()) == 0;
        }
        if (!replaced) {
            env.push_back(*e);
        }
    }
    for (const std::string& e : environment) {
        env.push_back(const_cast<char*>(e.c_str()));
    }
    env.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                     0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    // A service starts with default signal handling and nothing blocked,
    // whatever its starter had set, in a session of its own.
    sigset_t none;
    sigset_t all;
    sigemptyset(&none);
    sigfillset(&all);
    sigdelset(&all, SIGKILL);
    sigdelset(&all, SIGSTOP);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setflags(&attr,
                             POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    pid_t pid = 0;
    const int rc = ::posix_spawn(&pid, program.c_str(), &actions, &attr, args.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) {
        return ErrnoToError(rc);
    }
    if (!ReadProcessIdentity(pid, identity)) {
        // Ended before we could look at it (it has been reaped above).
        identity->pid = pid;
        identity->startTime = 0;
        identity->bootId = BootId();
    }
    return kErrorSuccess;
}

bool SignalProcessGroup(const ProcessIdentity& identity, int signal) {
    if (!IsProcessAlive(identity)) {
        return false;
    }
    // A negative pid addresses the whole group. IsProcessAlive has ruled out pid 0, which would
    // signal the caller's own group.
    if (::kill(-identity.pid, signal) == 0) {
        return true;
    }
    // Falls back to the process alone when the group cannot be signalled.
    return ::kill(identity.pid, signal) == 0;
}

}  // namespace zqm::platform::service
