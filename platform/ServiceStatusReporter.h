#pragma once
// ServiceStatusReporter: the service side of the local service manager. A
// program started as a service reports its state and wait hint through it
// (the counterpart of SetServiceStatus); a program that never reports is
// taken as running while its process lives.
//
// On Windows it reports through SetServiceStatus with the handle that
// ServiceHost registered; Open is false in a process the service control
// manager did not start.
//
// Tiny on purpose: a service program links only this (target
// zqm_service_status), not the rest of the platform layer.
// Threads: one reporter per thread, or callers serialise Report.
// Owns: nothing but the path of the status file.
#include <cstdint>
#include <string>

#include "platform/ServiceStatusRecord.h"

namespace zqm::platform {

class ServiceStatusReporter {
public:
    ServiceStatusReporter() = default;

    // Finds the status file through the environment. False when the process
    // was not started by the local service manager; Report then does nothing.
    bool Open();
    bool IsOpen() const { return !m_path.empty(); }

    // The service's name as the manager knows it ("" when not opened).
    const std::string& ServiceName() const { return m_name; }

    // Publishes a state (kServiceRunning, kServiceStartPending, ...) with its
    // wait hint in milliseconds and check point. False when not opened or the
    // file cannot be written.
    bool Report(std::uint32_t currentState, std::uint32_t waitHintMs = 0,
                std::uint32_t checkPoint = 0, std::uint32_t win32ExitCode = 0);

private:
    std::string m_path;
    std::string m_name;
    std::uint32_t m_sequence = 0;
};

}  // namespace zqm::platform
