#pragma once
// ServiceManager: the local service manager, standing in for the Windows
// service control manager.
//
// How it works and how it matches Windows:
// - The service database is a folder: ZQM_SCM_ROOT when set (a relative one
//   is taken under the working directory the program started in), otherwise
//   "/var/lib/zqm/scm" for root and "$XDG_STATE_HOME/zqm/scm" (default
//   "~/.local/state/zqm/scm") for other users. Each service is a folder under
//   "services/" holding its configuration, its run record and its status
//   record; its output goes to "logs/<name>.log", which outlives the service.
//   A lock file serialises changes between processes.
// - Service names are compared without regard to ASCII case, as Windows does;
//   a name must be 1 to 256 characters without "/" or "\" (else
//   kErrorInvalidName).
// - Start spawns the executable detached: its own session and process group,
//   working directory the executable's folder, standard input /dev/null,
//   output appended to the service's log. A binary path that begins with a
//   quote is a quoted program followed by arguments; otherwise the whole text
//   is the program and nothing is split (no unquoted-path guessing).
// - A service reports its own state and wait hint through the status record
//   (ServiceStatusReporter). One that reports nothing is running while its
//   process lives and stop pending between a stop and its exit. A process that
//   has died is stopped, whatever it last reported.
// - Process identity is the pid plus the process's start time and the boot
//   id, kept in the database, so a restarted caller still finds (and never
//   mistakes) the service's process.
// - Stop sends SIGTERM to the service's process group and waits briefly for
//   the service to react, then returns the status with its wait hint.
// - Delete of a running service marks it; it disappears once its process has
//   ended (noticed by the next call that looks at it). A marked service can
//   still be queried and stopped; starting, deleting again or creating the
//   same name gives kErrorServiceMarkedForDelete.
// - Interrogate of a stopped service gives kErrorServiceNotActive and still
//   fills the status with the stopped state, as Windows does.
// - There are no access rights beyond the database folder itself: a caller
//   that cannot open it gets kErrorAccessDenied (or kErrorDatabaseDoesNotExist)
//   from Open.
//
// On Windows (platform/src/win/) it is the service control manager itself:
// the root is only a name, the results are the system's error numbers (a
// stop refused while the service starts gives 1052, with the service's own
// status queried afresh, since the refused control's status is garbage),
// an unquoted binary path with a space is quoted on create, and LogPath is
// empty.
//
// Threads: any thread; each call opens, locks and closes what it uses. Do not
// call one ServiceManager from two threads at once.
// Owns: nothing between calls but the database path.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/ServiceStatusRecord.h"

namespace zqm::platform {

// Results, numbered as the Windows error codes they stand for.
inline constexpr std::uint32_t kErrorSuccess = 0;
inline constexpr std::uint32_t kErrorFileNotFound = 2;
inline constexpr std::uint32_t kErrorAccessDenied = 5;
inline constexpr std::uint32_t kErrorInvalidParameter = 87;
inline constexpr std::uint32_t kErrorInvalidName = 123;
inline constexpr std::uint32_t kErrorBadExeFormat = 193;
inline constexpr std::uint32_t kErrorServiceAlreadyRunning = 1056;
inline constexpr std::uint32_t kErrorServiceDisabled = 1058;
inline constexpr std::uint32_t kErrorServiceDoesNotExist = 1060;
inline constexpr std::uint32_t kErrorServiceNotActive = 1062;
inline constexpr std::uint32_t kErrorDatabaseDoesNotExist = 1065;
inline constexpr std::uint32_t kErrorServiceMarkedForDelete = 1072;
inline constexpr std::uint32_t kErrorServiceExists = 1073;
inline constexpr std::uint32_t kErrorNotEnoughMemory = 8;

// Start types, numbered as Windows numbers them.
inline constexpr std::int32_t kServiceAutoStart = 2;
inline constexpr std::int32_t kServiceDemandStart = 3;
inline constexpr std::int32_t kServiceDisabled = 4;

struct ServiceStatus {
    std::uint32_t currentState = 0;  // kServiceStopped ... kServicePaused
    std::uint32_t controlsAccepted = 0;
    std::uint32_t win32ExitCode = 0;
    std::uint32_t checkPoint = 0;
    std::uint32_t waitHint = 0;   // milliseconds
    std::uint32_t processId = 0;  // 0 when no process runs
};

struct ServiceConfig {
    std::string name;
    std::string displayName;
    std::string description;
    std::string binaryPath;
    std::int32_t startType = kServiceDemandStart;
};

// Text of a result code for messages ("the service does not exist", ...).
const char* ServiceErrorText(std::uint32_t error);
// "STOPPED", "START_PENDING", ... ("UNKNOWN" for other values).
const char* ServiceStateName(std::uint32_t state);

class ServiceManager {
public:
    // root: the database folder; empty means DatabaseRoot().
    explicit ServiceManager(std::string root = std::string());
    ~ServiceManager() = default;
    ServiceManager(const ServiceManager&) = delete;
    ServiceManager& operator=(const ServiceManager&) = delete;

    // The folder used when no root is given: ZQM_SCM_ROOT or the default.
    static std::string DatabaseRoot();

    // Makes sure the database folder exists (creating it if it can) and is
    // readable and writable. kErrorSuccess, or the reason it cannot be used.
    std::uint32_t Open();
    bool IsOpen() const { return m_open; }
    const std::string& Root() const { return m_root; }

    // Every operation below needs a successful Open (else kErrorAccessDenied).
    std::uint32_t Create(const ServiceConfig& config);
    // kErrorSuccess when a service of that name exists (the OpenService step).
    std::uint32_t OpenService(const std::string& name);
    std::uint32_t QueryConfig(const std::string& name, ServiceConfig* config);
    // Changes the description (SERVICE_CONFIG_DESCRIPTION).
    std::uint32_t SetDescription(const std::string& name, const std::string& description);
    // Changes the start type (2 automatic, 3 on demand, 4 disabled).
    std::uint32_t SetStartType(const std::string& name, std::int32_t startType);
    std::uint32_t Delete(const std::string& name);
    std::uint32_t Start(const std::string& name);
    // The stop control; status receives the state with its wait hint.
    std::uint32_t Stop(const std::string& name, ServiceStatus* status);
    // The interrogate control: the state the service last reported.
    std::uint32_t Interrogate(const std::string& name, ServiceStatus* status);
    std::uint32_t QueryStatus(const std::string& name, ServiceStatus* status);
    // Names of every service, sorted; services marked for delete included.
    std::uint32_t List(std::vector<std::string>* names);
    // The log file that receives the service's output.
    std::string LogPath(const std::string& name) const;

private:
    std::string m_root;
    bool m_open = false;
};

}  // namespace zqm::platform
