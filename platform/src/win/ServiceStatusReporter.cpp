// The service side of the service control manager: SetServiceStatus through
// the handle the service registered (ServiceHost).
#include "platform/ServiceStatusReporter.h"

#include <windows.h>

#include <atomic>

#include "platform/src/win/ServiceStatusHandle.h"

namespace zqm::platform {

namespace detail {
namespace {
std::atomic<void*> g_handle{nullptr};
std::string g_name;
}  // namespace

void SetServiceStatusHandle(void* handle, const std::string& serviceName) {
    g_name = serviceName;
    g_handle.store(handle, std::memory_order_release);
}
void* ServiceStatusHandle() { return g_handle.load(std::memory_order_acquire); }
const std::string& RegisteredServiceName() { return g_name; }
}  // namespace detail

bool ServiceStatusReporter::Open() {
    m_path.clear();
    m_name.clear();
    if (detail::ServiceStatusHandle() == nullptr) return false;
    m_name = detail::RegisteredServiceName();
    // The status goes through the handle; the path only marks the reporter open.
    m_path = m_name.empty() ? "service" : m_name;
    return true;
}

bool ServiceStatusReporter::Report(std::uint32_t currentState, std::uint32_t waitHintMs,
                                   std::uint32_t checkPoint, std::uint32_t win32ExitCode) {
    auto* handle = static_cast<SERVICE_STATUS_HANDLE>(detail::ServiceStatusHandle());
    if (m_path.empty() || handle == nullptr) return false;
    SERVICE_STATUS s{};
    s.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
    s.dwCurrentState = currentState;
    // A starting or stopping service takes no control: the manager refuses
    // them for it (1052) until it runs.
    s.dwControlsAccepted =
        currentState == kServiceRunning ? SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN : 0;
    s.dwWin32ExitCode = win32ExitCode;
    s.dwCheckPoint = checkPoint;
    s.dwWaitHint = waitHintMs;
    ++m_sequence;
    return ::SetServiceStatus(handle, &s) != FALSE;
}

}  // namespace zqm::platform
