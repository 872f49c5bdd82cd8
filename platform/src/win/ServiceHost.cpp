// The service host on the service control manager: the dispatcher, the
// service's main function, its control handler and its stop event.
#include "platform/ServiceHost.h"

#include <windows.h>

#include <string>

#include "platform/ServiceStatusReporter.h"
#include "platform/StopSignals.h"
#include "platform/src/win/ServiceStatusHandle.h"

namespace zqm::platform {

// Threads: the control handler runs on the dispatcher's thread (the
// process's main thread), the body on the service's main thread. Owns: the
// stop event.
struct ServiceHost::Service {
    Body body = nullptr;
    int argc = 0;
    char** argv = nullptr;
    int result = 1;
    HANDLE stopEvent = nullptr;
    // The last state reported, re-reported on an interrogate; guarded by lock.
    CRITICAL_SECTION lock;
    ServiceStatusReporter reporter;
    std::uint32_t state = kServiceStartPending;
    std::uint32_t waitHint = 0;
    std::uint32_t checkPoint = 0;

    void Report(std::uint32_t newState, std::uint32_t hint, std::uint32_t exitCode = 0) {
        ::EnterCriticalSection(&lock);
        const bool pending = newState == kServiceStartPending || newState == kServiceStopPending;
        checkPoint = pending ? checkPoint + 1 : 0;
        state = newState;
        waitHint = pending ? hint : 0;
        reporter.Report(state, waitHint, checkPoint, exitCode);
        ::LeaveCriticalSection(&lock);
    }
};

namespace {

ServiceHost::Service* g_service = nullptr;

// The time a stop is given before the manager may take the service as hung.
constexpr std::uint32_t kStopWaitHintMs = 10000;
constexpr std::uint32_t kStartWaitHintMs = 10000;

DWORD WINAPI OnControl(DWORD control, DWORD, void*, void* context) {
    auto* service = static_cast<ServiceHost::Service*>(context);
    switch (control) {
        case SERVICE_CONTROL_STOP:
        case SERVICE_CONTROL_SHUTDOWN:
            service->Report(kServiceStopPending, kStopWaitHintMs);
            ::SetEvent(service->stopEvent);
            return NO_ERROR;
        case SERVICE_CONTROL_INTERROGATE:
            ::EnterCriticalSection(&service->lock);
            service->reporter.Report(service->state, service->waitHint, service->checkPoint);
            ::LeaveCriticalSection(&service->lock);
            return NO_ERROR;
        default:
            return ERROR_CALL_NOT_IMPLEMENTED;
    }
}

// The folder of the running executable, or "" when it cannot be read.
std::string ExecutableFolder() {
    char path[MAX_PATH + 1] = {};
    const DWORD n = ::GetModuleFileNameA(nullptr, path, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return std::string();
    std::string folder(path, n);
    const std::size_t slash = folder.find_last_of("\\/");
    if (slash == std::string::npos) return std::string();
    // A drive's root keeps its backslash ("C:" alone names the drive's
    // current folder).
    return folder.substr(0, slash == 2 && folder[1] == ':' ? slash + 1 : slash);
}

void WINAPI ServiceMain(DWORD argc, char** argv) {
    ServiceHost::Service* service = g_service;
    const std::string name = argc > 0 && argv[0] != nullptr ? argv[0] : "";
    SERVICE_STATUS_HANDLE handle =
        ::RegisterServiceCtrlHandlerExA(name.c_str(), OnControl, service);
    if (handle == nullptr) return;
    detail::SetServiceStatusHandle(handle, name);
    service->reporter.Open();
    service->Report(kServiceStartPending, kStartWaitHintMs);
    // The manager starts a service in the system folder; the program's
    // relative paths are those of its own folder.
    const std::string folder = ExecutableFolder();
    if (!folder.empty()) ::SetCurrentDirectoryA(folder.c_str());
    service->result = ServiceHost::RunBody(service);
    service->Report(kServiceStopped, 0,
                    service->result == 0 ? NO_ERROR : ERROR_SERVICE_SPECIFIC_ERROR);
}

}  // namespace

int ServiceHost::RunBody(Service* service) {
    ServiceHost host(service);
    return service->body(host, service->argc, service->argv);
}

int ServiceHost::Run(bool forceConsole, Body body, int argc, char** argv) {
    if (!forceConsole) {
        Service service;
        service.body = body;
        service.argc = argc;
        service.argv = argv;
        service.stopEvent = ::CreateEventA(nullptr, TRUE, FALSE, nullptr);
        ::InitializeCriticalSection(&service.lock);
        g_service = &service;
        char noName[] = "";
        SERVICE_TABLE_ENTRYA table[] = {{noName, ServiceMain}, {nullptr, nullptr}};
        const BOOL dispatched = ::StartServiceCtrlDispatcherA(table);
        const DWORD error = dispatched ? NO_ERROR : ::GetLastError();
        g_service = nullptr;
        ::DeleteCriticalSection(&service.lock);
        ::CloseHandle(service.stopEvent);
        if (dispatched) return service.result;
        // Any other refusal means a service process that cannot reach the
        // manager: running it as a console program would only hide that.
        if (error != ERROR_FAILED_SERVICE_CONTROLLER_CONNECT) return 1;
    }
    ServiceHost host(nullptr);
    return body(host, argc, argv);
}

void ServiceHost::Report(std::uint32_t state, std::uint32_t waitHintMs) {
    if (m_service != nullptr) m_service->Report(state, waitHintMs);
}

int ServiceHost::WaitForStop() {
    if (m_service == nullptr) return WaitForStopSignal();
    ::WaitForSingleObject(m_service->stopEvent, INFINITE);
    return 0;
}

}  // namespace zqm::platform
