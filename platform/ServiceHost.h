#pragma once
// ServiceHost: runs a service program's body, as a service when the service
// manager started the process, as a console program otherwise.
//
// On Windows, a process the service control manager starts must connect to
// it (StartServiceCtrlDispatcher) and report its states through the handle
// it registers; the manager's stop control ends WaitForStop. The host finds
// by itself whether the manager started the process (the dispatcher refuses
// a console process at once), and a forced console run skips the dispatcher.
// A service runs in the folder of its executable, as the local service
// manager starts it on Linux.
// On Linux the local service manager starts a service as a plain process:
// the body always runs as a console program, and stops on a stop signal.
//
// Threads: Run on the main thread; the body runs on the thread Run gives it
// (the service's main thread under the dispatcher); Report and WaitForStop
// on the body's thread. Owns: the stop event of a service run.
#include <cstdint>

namespace zqm::platform {

class ServiceHost {
public:
    using Body = int (*)(ServiceHost& host, int argc, char** argv);

    // Runs body(host, argc, argv) and returns what it returned; 1 when the
    // service could not be connected to the manager.
    static int Run(bool forceConsole, Body body, int argc, char** argv);

    // True when the body runs as a service of the service control manager.
    bool IsService() const { return m_service != nullptr; }
    // Reports a state (kServiceStartPending, kServiceRunning,
    // kServiceStopPending) with its wait hint in milliseconds; a raised
    // check point goes with each pending report. Nothing from a console.
    void Report(std::uint32_t state, std::uint32_t waitHintMs);
    // Waits for the stop: the manager's stop control for a service (0), a
    // stop signal or console event otherwise (its number).
    int WaitForStop();

    // The host of a service run, for the system's callbacks.
    struct Service;

    // Runs the body of a service run (the service's main function calls it).
    static int RunBody(Service* service);

private:
    explicit ServiceHost(Service* service) : m_service(service) {}

    Service* m_service;
};

}  // namespace zqm::platform
