#include "agent/control/SServiceControl.h"

#include "platform/Files.h"
#include "platform/ServiceManager.h"

namespace zqm {
namespace {

using platform::ServiceManager;
using platform::ServiceStatus;

// The Windows current state as each query reports it.
ServiceState MapForWindow(std::uint32_t state) {
    switch (state) {
        case platform::kServiceStopped:
            return kServiceStateStopped;
        case platform::kServiceStartPending:
            return kServiceStateRunning;
        case platform::kServiceStopPending:
            return kServiceStateStopped;
        case platform::kServiceRunning:
            return kServiceStateRunning;
        case platform::kServiceContinuePending:
            return kServiceStateRunning;
        case platform::kServicePausePending:
            return kServiceStatePausedOrPending;
        case platform::kServicePaused:
            return kServiceStatePausedOrPending;
        default:
            return kServiceStateFailure;
    }
}

ServiceState MapForAgent(std::uint32_t state) {
    switch (state) {
        case platform::kServiceStopped:
            return kServiceStateStopped;
        case platform::kServiceStartPending:
            return kServiceStatePausedOrPending;
        case platform::kServiceStopPending:
            return kServiceStateStopPending;
        case platform::kServiceRunning:
            return kServiceStateRunning;
        case platform::kServiceContinuePending:
            return kServiceStateContinuePending;
        case platform::kServicePausePending:
            return kServiceStatePausePending;
        case platform::kServicePaused:
            return kServiceStatePausedOrPending;
        default:
            return kServiceStateFailure;
    }
}

// The states that end the query's polling early. A pending or unknown state keeps it asking until
// kSettleMs has passed.
bool IsSettled(std::uint32_t state) {
    return state == platform::kServiceStopped || state == platform::kServiceRunning ||
           state == platform::kServicePaused;
}

}  // namespace

SServiceControl::SServiceControl(ServiceControlClock* clock, std::string databaseRoot)
    : m_clock(clock != nullptr ? clock : &SystemServiceControlClock()),
      m_root(std::move(databaseRoot)) {}

ServiceState SServiceControl::Exists(const char* name) const {
    ServiceManager manager(m_root);
    if (manager.Open() != platform::kErrorSuccess) {
        return kServiceStateNoManager;
    }
    return manager.OpenService(name) == platform::kErrorSuccess ? kServiceStateSuccess
                                                                : kServiceStateFailure;
}

ServiceState SServiceControl::Install(const char* name, const char* executablePath,
                                      const char* displayName, const char* description,
                                      std::int32_t startType, bool checkExecutable) const {
    ServiceManager manager(m_root);
    if (manager.Open() != platform::kErrorSuccess) {
        return kServiceStateNoManager;
    }
    if (checkExecutable && !platform::PathExists(executablePath)) {
        return kServiceStateNoExecutable;
    }
    platform::ServiceConfig config;
    config.name = name;
    config.displayName = displayName;
    config.binaryPath = executablePath;
    config.startType = startType;
    if (manager.Create(config) != platform::kErrorSuccess) {
        return kServiceStateFailure;
    }
    if (description != nullptr) {
        manager.SetDescription(name, description);  // the result does not matter
    }
    return kServiceStateSuccess;
}

ServiceState SServiceControl::Uninstall(const char* name) const {
    ServiceManager manager(m_root);
    if (manager.Open() != platform::kErrorSuccess) {
        return kServiceStateNoManager;
    }
    if (manager.OpenService(name) != platform::kErrorSuccess) {
        return kServiceStateNoService;
    }
    ServiceStatus status;
    manager.QueryStatus(name, &status);
    if (status.currentState != platform::kServiceStopped) {
        manager.Stop(name, &status);
        m_clock->Sleep(status.waitHint);
    }
    // A service still stopping is removed by the manager once it has stopped.
    return manager.Delete(name) == platform::kErrorSuccess ? kServiceStateSuccess
                                                           : kServiceStateFailure;
}

ServiceState SServiceControl::QueryServiceState(const char* name, bool forAgent) const {
    ServiceManager manager(m_root);
    if (manager.Open() != platform::kErrorSuccess) {
        return kServiceStateNoManager;
    }
    if (manager.OpenService(name) != platform::kErrorSuccess) {
        return kServiceStateNoService;
    }
    ServiceStatus status;
    const std::uint32_t t0 = m_clock->TickCount();
    for (;;) {
        manager.Interrogate(name, &status);  // fills the status also for a stopped service
        m_clock->Sleep(0);
        // Unsigned subtraction stays right when the tick count wraps: from 0xFFFFFF00 to
        // 0x00000100 gives 0x200, or 512 ms.
        const std::uint32_t elapsed = m_clock->TickCount() - t0;
        // Tested after the status is fetched, so even a settled service is asked once. On time-out
        // the last state is mapped as it stands: stop pending gives 6 for the window and 8 for the
        // agent.
        if (elapsed >= kSettleMs || IsSettled(status.currentState)) {
            break;
        }
    }
    return forAgent ? MapForAgent(status.currentState) : MapForWindow(status.currentState);
}

ServiceState SServiceControl::QueryServiceStateForWindow(const char* name) const {
    return QueryServiceState(name, false);
}

ServiceState SServiceControl::QueryServiceStateForAgent(const char* name) const {
    return QueryServiceState(name, true);
}

ServiceState SServiceControl::Start(const char* name) const {
    ServiceManager manager(m_root);
    if (manager.Open() != platform::kErrorSuccess) {
        return kServiceStateNoManager;
    }
    if (manager.OpenService(name) != platform::kErrorSuccess) {
        return kServiceStateNoService;
    }
    if (manager.Start(name) != platform::kErrorSuccess) {
        return kServiceStateFailure;
    }
    ServiceStatus status;
    manager.QueryStatus(name, &status);
    m_clock->Sleep(status.waitHint);
    // Taken after the hint sleep, so the limit comes on top of it: a hint of 2000 ms allows about
    // 3000 ms in all.
    const std::uint32_t t0 = m_clock->TickCount();
    while (status.currentState != platform::kServiceRunning) {
        manager.QueryStatus(name, &status);
        m_clock->Sleep(0);
        // A service still in start pending at the limit counts as started. One that has stopped
        // again is not reported early: the loop runs to the limit and then returns failure.
        if (m_clock->TickCount() - t0 >= kSettleMs) {
            return status.currentState == platform::kServiceRunning ||
                           status.currentState == platform::kServiceStartPending
                       ? kServiceStateSuccess
                       : kServiceStateFailure;
        }
    }
    return kServiceStateSuccess;
}

ServiceState SServiceControl::Stop(const char* name) const {
    ServiceManager manager(m_root);
    if (manager.Open() != platform::kErrorSuccess) {
        return kServiceStateNoManager;
    }
    if (manager.OpenService(name) != platform::kErrorSuccess) {
        return kServiceStateNoService;
    }
    ServiceStatus status;
    // Success here means that the manager and the service could be opened, not that the service
    // accepted the stop. A caller that needs the outcome must query the state afterwards.
    manager.Stop(name, &status);  // the result does not matter
    return kServiceStateSuccess;
}

}  // namespace zqm
