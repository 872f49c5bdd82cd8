#include "platform/ServiceManager.h"

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>

#include "platform/Time.h"
#include "platform/src/posix/ServiceDatabase.h"
#include "platform/src/posix/ServiceProcess.h"

namespace zqm::platform {
namespace {

using namespace service;

// How long Stop waits for the service to react to SIGTERM (report a new
// state or end) before it returns the status as it then stands.
constexpr std::uint32_t kStopReactionMs = 250;

// Missing also covers a service that Settle has just removed. Alive means that the recorded
// process itself still lives, not merely some process with the same pid.
enum class Presence { Missing, Stopped, Alive };

// Looks at a service and settles what its files say against its process: a
// run record whose process has ended is dropped, and a service marked for
// delete whose process has ended is removed. Call with the lock held.
// A relative ZQM_SCM_ROOT names a folder under the working directory the
// program started in: it is made absolute the first time it is seen (at
// start-up, see below) and kept, so a thread that changes the working
// directory later cannot move the database.
std::string AbsoluteRoot(const std::string& root) {
    if (root[0] == '/') {
        return root;
    }
    static std::mutex lock;
    static std::map<std::string, std::string> seen;
    std::lock_guard<std::mutex> guard(lock);
    auto found = seen.find(root);
    if (found == seen.end()) {
        std::error_code ec;
        const std::filesystem::path absolute = std::filesystem::absolute(root, ec);
        found = seen.emplace(root, ec ? root : absolute.lexically_normal().string()).first;
    }
    return found->second;
}

// Settles the root of the program's start-up environment before main runs.
const bool kRootSettledAtStart = [] {
    const char* env = std::getenv("ZQM_SCM_ROOT");
    if (env != nullptr && env[0] != '\0') {
        AbsoluteRoot(env);
    }
    return true;
}();

Presence Settle(const std::string& root, const std::string& name, ServiceStatus* status,
                RunRecord* runOut = nullptr, std::uint32_t* sequence = nullptr) {
    ServiceStatus s;
    if (!ServiceFolderExists(root, name)) {
        if (status != nullptr) {
            *status = s;
        }
        return Presence::Missing;
    }
    RunRecord run;
    const bool haveRun = ReadRunRecord(root, name, &run);
    if (!haveRun || !IsProcessAlive(run.process)) {
        if (haveRun) {
            RemoveRunRecord(root, name);
            RemoveStatusRecord(root, name);
        }
        s.currentState = kServiceStopped;
        if (status != nullptr) {
            *status = s;
        }
        if (IsMarkedForDelete(root, name)) {
            RemoveServiceFolder(root, name);
            return Presence::Missing;
        }
        return Presence::Stopped;
    }
    s.processId = static_cast<std::uint32_t>(run.process.pid);
    s.controlsAccepted = 1;
    ServiceStatusRecord record;
    if (ReadStatusRecord(root, name, &record)) {
        // A process that reported "stopped" but still lives is on its way out.
        s.currentState =
            record.currentState == kServiceStopped ? kServiceStopPending : record.currentState;
        s.waitHint = record.waitHint;
        s.checkPoint = record.checkPoint;
        s.win32ExitCode = record.win32ExitCode;
        s.controlsAccepted = record.controlsAccepted;
        if (sequence != nullptr) {
            *sequence = record.sequence ^ (record.processId << 16);
        }
    } else {
        s.currentState = run.stopRequested ? kServiceStopPending : kServiceRunning;
        if (sequence != nullptr) {
            *sequence = 0;
        }
    }
    if (status != nullptr) {
        *status = s;
    }
    if (runOut != nullptr) {
        *runOut = run;
    }
    return Presence::Alive;
}

// Only a missing path, or a path with a plain file in place of a folder, counts as no database.
// Other failures, such as a read-only disk, are returned as access denied.
std::uint32_t OpenError(int e) {
    return e == ENOENT || e == ENOTDIR ? kErrorDatabaseDoesNotExist : kErrorAccessDenied;
}

// Reads the configuration of a listed service that is not marked for
// deletion, lets change() alter it and writes it back, under the database lock.
template <typename Change>
std::uint32_t ChangeConfig(const std::string& root, const std::string& name, Change change) {
    // Held from the read to the write, so that two changes made at once cannot undo each other.
    DatabaseLock lock(root);
    ServiceConfig config;
    if (Settle(root, name, nullptr) == Presence::Missing || !ReadConfig(root, name, &config)) {
        return kErrorServiceDoesNotExist;
    }
    // Settle has already removed a marked service whose process ended, so a mark found here
    // normally belongs to one that still runs.
    if (IsMarkedForDelete(root, name)) {
        return kErrorServiceMarkedForDelete;
    }
    change(config);
    return WriteConfig(root, config) ? kErrorSuccess : kErrorAccessDenied;
}

}  // namespace

// Only works out the path; folders are first created in Open.
ServiceManager::ServiceManager(std::string root) : m_root(std::move(root)) {
    if (m_root.empty()) {
        m_root = DatabaseRoot();
    }
    // Services find their status file through an absolute path, whatever
    // folder they run in.
    std::error_code ec;
    // When the current folder cannot be determined, the path stays as it was given.
    const std::filesystem::path absolute = std::filesystem::absolute(m_root, ec);
    if (!ec) {
        m_root = absolute.lexically_normal().string();
    }
    // Normalising keeps a closing slash: "/srv/scm//" becomes "/srv/scm/" and then "/srv/scm"
    // here. The size test leaves a root of "/" intact.
    while (m_root.size() > 1 && m_root.back() == '/') {
        m_root.pop_back();
    }
}

std::string ServiceManager::DatabaseRoot() {
    const char* env = std::getenv("ZQM_SCM_ROOT");
    if (env != nullptr && env[0] != '\0') {
        return AbsoluteRoot(env);
    }
    if (::geteuid() == 0) {
        return "/var/lib/zqm/scm";
    }
    const char* state = std::getenv("XDG_STATE_HOME");
    if (state != nullptr && state[0] == '/') {
        return std::string(state) + "/zqm/scm";
    }
    const char* home = std::getenv("HOME");
    return std::string(home != nullptr ? home : "") + "/.local/state/zqm/scm";
}

std::uint32_t ServiceManager::Open() {
    // Cleared first, so that a failed second Open leaves the manager closed.
    m_open = false;
    std::error_code ec;
    for (const char* sub : {"/services", "/logs"}) {
        std::filesystem::create_directories(m_root + sub, ec);
        if (ec) {
            return OpenError(ec.value());
        }
    }
    // Creating folders that already exist succeeds even without write permission, so permission is
    // tested separately. access() judges by the real user id, not the effective one.
    if (::access(m_root.c_str(), R_OK | W_OK | X_OK) != 0) {
        return OpenError(errno);
    }
    // Taken only to prove that the lock can be had; it is released on return.
    DatabaseLock lock(m_root);
    if (!lock.Held()) {
        return kErrorAccessDenied;
    }
    m_open = true;
    return kErrorSuccess;
}

std::uint32_t ServiceManager::Create(const ServiceConfig& config) {
    if (!m_open) {
        return kErrorAccessDenied;
    }
    if (!IsValidServiceName(config.name)) {
        return kErrorInvalidName;
    }
    if (config.binaryPath.empty() || config.startType < 0 || config.startType > kServiceDisabled) {
        return kErrorInvalidParameter;
    }
    DatabaseLock lock(m_root);
    if (!lock.Held()) {
        return kErrorAccessDenied;
    }
    if (Settle(m_root, config.name, nullptr) != Presence::Missing) {
        return IsMarkedForDelete(m_root, config.name) ? kErrorServiceMarkedForDelete
                                                      : kErrorServiceExists;
    }
    if (!WriteConfig(m_root, config)) {
        RemoveServiceFolder(m_root, config.name);
        return kErrorAccessDenied;
    }
    return kErrorSuccess;
}

std::uint32_t ServiceManager::OpenService(const std::string& name) {
    if (!m_open) {
        return kErrorAccessDenied;
    }
    if (!IsValidServiceName(name)) {
        return kErrorInvalidName;
    }
    DatabaseLock lock(m_root);
    if (!lock.Held()) {
        return kErrorAccessDenied;
    }
    return Settle(m_root, name, nullptr) == Presence::Missing ? kErrorServiceDoesNotExist
                                                              : kErrorSuccess;
}

std::uint32_t ServiceManager::QueryConfig(const std::string& name, ServiceConfig* config) {
    const std::uint32_t rc = OpenService(name);
    if (rc != kErrorSuccess) {
        return rc;
    }
    // The lock has been released by now. If another process removes the service in between, the
    // read fails and the result is the same as for an unknown name.
    return ReadConfig(m_root, name, config) ? kErrorSuccess : kErrorServiceDoesNotExist;
}

std::uint32_t ServiceManager::SetDescription(const std::string& name,
                                             const std::string& description) {
    if (!m_open) {
        return kErrorAccessDenied;
    }
    if (!IsValidServiceName(name)) {
        return kErrorInvalidName;
    }
    return ChangeConfig(m_root, name,
                        [&](ServiceConfig& config) { config.description = description; });
}

std::uint32_t ServiceManager::SetStartType(const std::string& name, std::int32_t startType) {
    if (!m_open) {
        return kErrorAccessDenied;
    }
    if (!IsValidServiceName(name)) {
        return kErrorInvalidName;
    }
    if (startType < 0 || startType > kServiceDisabled) {
        return kErrorInvalidParameter;
    }
    // Affects later calls of Start only; a running process is left alone, even when the new type
    // is disabled.
    return ChangeConfig(m_root, name, [&](ServiceConfig& config) { config.startType = startType; });
}

std::uint32_t ServiceManager::Delete(const std::string& name) {
    if (!m_open) {
        return kErrorAccessDenied;
    }
    if (!IsValidServiceName(name)) {
        return kErrorInvalidName;
    }
    DatabaseLock lock(m_root);
    switch (Settle(m_root, name, nullptr)) {
        case Presence::Missing:
            return kErrorServiceDoesNotExist;
        case Presence::Stopped:
            return RemoveServiceFolder(m_root, name) ? kErrorSuccess : kErrorAccessDenied;
        case Presence::Alive:
            if (IsMarkedForDelete(m_root, name)) {
                return kErrorServiceMarkedForDelete;
            }
            return MarkForDelete(m_root, name) ? kErrorSuccess : kErrorAccessDenied;
    }
    return kErrorAccessDenied;
}

std::uint32_t ServiceManager::Start(const std::string& name) {
    if (!m_open) {
        return kErrorAccessDenied;
    }
    if (!IsValidServiceName(name)) {
        return kErrorInvalidName;
    }
    DatabaseLock lock(m_root);
    const Presence presence = Settle(m_root, name, nullptr);
    if (presence == Presence::Missing) {
        return kErrorServiceDoesNotExist;
    }
    if (IsMarkedForDelete(m_root, name)) {
        return kErrorServiceMarkedForDelete;
    }
    if (presence == Presence::Alive) {
        return kErrorServiceAlreadyRunning;
    }
    ServiceConfig config;
    if (!ReadConfig(m_root, name, &config)) {
        return kErrorServiceDoesNotExist;
    }
    if (config.startType == kServiceDisabled) {
        return kErrorServiceDisabled;
    }
    std::vector<std::string> argv;
    if (!ParseBinaryPath(config.binaryPath, &argv)) {
        return kErrorFileNotFound;
    }
    RemoveStatusRecord(m_root, name);
    RunRecord run;
    const std::uint32_t rc =
        SpawnDetached(argv, ServiceLogPath(m_root, name),
                      {std::string(kServiceStatusFileVariable) + "=" + StatusFilePath(m_root, name),
                       std::string(kServiceNameVariable) + "=" + config.name},
                      &run.process);
    if (rc != kErrorSuccess) {
        return rc;
    }
    if (!WriteRunRecord(m_root, name, run)) {
        // Without its run record the process could never be stopped: end it.
        SignalProcessGroup(run.process, SIGKILL);
        return kErrorAccessDenied;
    }
    return kErrorSuccess;
}

std::uint32_t ServiceManager::Stop(const std::string& name, ServiceStatus* status) {
    ServiceStatus local;
    if (status == nullptr) {
        status = &local;
    }
    *status = ServiceStatus{};
    if (!m_open) {
        return kErrorAccessDenied;
    }
    if (!IsValidServiceName(name)) {
        return kErrorInvalidName;
    }
    std::uint32_t before = 0;
    {
        DatabaseLock lock(m_root);
        RunRecord run;
        switch (Settle(m_root, name, status, &run, &before)) {
            case Presence::Missing:
                return kErrorServiceDoesNotExist;
            case Presence::Stopped:
                return kErrorServiceNotActive;
            case Presence::Alive:
                break;
        }
        run.stopRequested = true;
        WriteRunRecord(m_root, name, run);
        SignalProcessGroup(run.process, SIGTERM);
    }
    // Give the service a moment to take the control, as Windows waits for the
    // service's handler: it either reports a new state or ends.
    const std::uint32_t t0 = TickCount();
    for (;;) {
        SleepMs(2);
        std::uint32_t now = 0;
        DatabaseLock lock(m_root);
        const Presence p = Settle(m_root, name, status, nullptr, &now);
        if (p != Presence::Alive || now != before || TickCount() - t0 >= kStopReactionMs) {
            if (p != Presence::Alive) {
                status->currentState = kServiceStopped;
            }
            break;
        }
    }
    return kErrorSuccess;
}

std::uint32_t ServiceManager::Interrogate(const std::string& name, ServiceStatus* status) {
    const std::uint32_t rc = QueryStatus(name, status);
    // A stopped service is an error here but not in QueryStatus; the status is filled in either
    // way.
    if (rc == kErrorSuccess && status->currentState == kServiceStopped) {
        return kErrorServiceNotActive;
    }
    return rc;
}

// Unlike in Stop, status must not be null. It is reset first, so an early error leaves default
// values and not those of an earlier call.
std::uint32_t ServiceManager::QueryStatus(const std::string& name, ServiceStatus* status) {
    *status = ServiceStatus{};
    if (!m_open) {
        return kErrorAccessDenied;
    }
    if (!IsValidServiceName(name)) {
        return kErrorInvalidName;
    }
    DatabaseLock lock(m_root);
    if (Settle(m_root, name, status) == Presence::Missing) {
        return kErrorServiceDoesNotExist;
    }
    return kErrorSuccess;
}

std::uint32_t ServiceManager::List(std::vector<std::string>* names) {
    names->clear();
    if (!m_open) {
        return kErrorAccessDenied;
    }
    DatabaseLock lock(m_root);
    DIR* dir = ::opendir((m_root + "/services").c_str());
    if (dir == nullptr) {
        return kErrorAccessDenied;
    }
    // Collected before any is settled, because Settle may remove folders, which must not happen
    // while readdir walks through them.
    std::vector<std::string> keys;
    while (const dirent* e = ::readdir(dir)) {
        if (e->d_name[0] != '.') {
            keys.emplace_back(e->d_name);
        }
    }
    ::closedir(dir);
    for (const std::string& key : keys) {
        ServiceConfig config;
        // The folder name stands in for the service name, and the configuration gives back the
        // original spelling. Entries without a readable configuration are left out.
        if (Settle(m_root, key, nullptr) != Presence::Missing && ReadConfig(m_root, key, &config)) {
            names->push_back(config.name);
        }
    }
    // Sorted by byte value, so "Zeta" comes before "alpha".
    std::sort(names->begin(), names->end());
    return kErrorSuccess;
}

std::string ServiceManager::LogPath(const std::string& name) const {
    return ServiceLogPath(m_root, name);
}

}  // namespace zqm::platform
