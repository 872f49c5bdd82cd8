#pragma once
// SServiceControl: the agent's only contact with the service manager. The
// service window and the service commands install, remove, start, stop and
// query services through it. Each operation is one synchronous call that
// opens the manager afresh, does its work and closes what it opened; nothing
// is cached between calls. Every operation returns a ServiceState code.
//
// Threads: any thread; no shared state (the clock is only read). Calls block:
// the queries spin for up to one second on a pending service, start may sleep
// for the wait hint and then spin for a second, uninstall may sleep for the
// wait hint of the stop.
// Owns: nothing (the clock belongs to the caller).
#include <cstdint>
#include <string>

#include "agent/control/ServiceControlClock.h"
#include "agent/control/ServiceState.h"

namespace zqm {

class SServiceControl {
public:
    // databaseRoot: the service database ("" = the manager's default, which
    // follows ZQM_SCM_ROOT). clock: nullptr = the system clock.
    explicit SServiceControl(ServiceControlClock* clock = nullptr,
                             std::string databaseRoot = std::string());

    // 0 when the service can be opened, 1 when not, 2 without a manager.
    ServiceState Exists(const char* name) const;
    // 0, 1 (creation failed, e.g. the name exists), 2, or 4 (checkExecutable
    // set and the path is neither file nor folder; nothing is created).
    // description: nullptr sets none; any text, even "", is set.
    ServiceState Install(const char* name, const char* executablePath, const char* displayName,
                         const char* description, std::int32_t startType,
                         bool checkExecutable) const;
    // 0, 1 (delete failed), 2 or 3. A running service is sent stop, and the
    // call sleeps for the wait hint the stop returned before deleting.
    ServiceState Uninstall(const char* name) const;
    // 1, 2, 3, 5, 6 or 7 (start pending counts as running, stop pending as stopped).
    ServiceState QueryServiceStateForWindow(const char* name) const;
    // 1, 2, 3 or 5 to 10.
    ServiceState QueryServiceStateForAgent(const char* name) const;
    // 0, 1 (start refused, e.g. already running, or not running after its
    // wait hint and one more second), 2 or 3.
    ServiceState Start(const char* name) const;
    // 0, 2 or 3; does not wait for the service to stop.
    ServiceState Stop(const char* name) const;

    // Operations on an entry of the service list (any type with the fields
    // name, displayName, description and executablePath, i.e. SServiceInfo).
    template <typename Entry>
    bool IsInstalled(const Entry& entry) const {
        return Exists(entry.name) == kServiceStateSuccess;
    }
    template <typename Entry>
    bool InstallEntry(const Entry& entry) const {
        return Install(entry.name, entry.executablePath, entry.displayName, entry.description,
                       kStartTypeOnDemand, false) == kServiceStateSuccess;
    }
    template <typename Entry>
    bool UninstallEntry(const Entry& entry) const {
        return Uninstall(entry.name) == kServiceStateSuccess;
    }
    template <typename Entry>
    bool IsRunning(const Entry& entry) const {
        return QueryServiceStateForAgent(entry.name) == kServiceStateRunning;
    }
    template <typename Entry>
    bool StartEntry(const Entry& entry) const {
        return Start(entry.name) == kServiceStateSuccess;
    }
    template <typename Entry>
    bool StopEntry(const Entry& entry) const {
        return Stop(entry.name) == kServiceStateSuccess;
    }

    static constexpr std::int32_t kStartTypeOnDemand = 3;
    // How long the queries and start keep asking a pending service.
    static constexpr std::uint32_t kSettleMs = 1000;

private:
    ServiceState QueryServiceState(const char* name, bool forAgent) const;

    ServiceControlClock* m_clock;
    std::string m_root;
};

}  // namespace zqm
