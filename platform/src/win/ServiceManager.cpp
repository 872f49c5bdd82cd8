// The service manager on the Windows service control manager. Each call
// opens the manager and the service it needs and closes them again; the
// results are the system's own error numbers.
#include <windows.h>
// The class has a member named as the system's OpenService macro.
#undef OpenService

#include <algorithm>
#include <memory>
#include <vector>

#include "platform/ServiceManager.h"
#include "platform/Time.h"

namespace zqm::platform {
namespace {

// How long Stop waits for the service to take the control and report a new
// state before it returns the status as it then stands.
constexpr std::uint32_t kStopReactionMs = 250;

// A service control manager or service handle, closed at the end of the scope.
class Handle {
public:
    explicit Handle(SC_HANDLE h = nullptr) : m_handle(h) {}
    ~Handle() {
        if (m_handle != nullptr) ::CloseServiceHandle(m_handle);
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    SC_HANDLE Get() const { return m_handle; }
    void Reset(SC_HANDLE h) {
        if (m_handle != nullptr) ::CloseServiceHandle(m_handle);
        m_handle = h;
    }
    explicit operator bool() const { return m_handle != nullptr; }

private:
    SC_HANDLE m_handle;
};

std::uint32_t LastError() { return static_cast<std::uint32_t>(::GetLastError()); }

bool ValidName(const std::string& name) {
    return !name.empty() && name.size() <= 256 && name.find_first_of("/\\") == std::string::npos;
}

void FromNative(const SERVICE_STATUS& in, ServiceStatus* out) {
    out->currentState = in.dwCurrentState;
    out->controlsAccepted = in.dwControlsAccepted;
    out->win32ExitCode = in.dwWin32ExitCode;
    out->checkPoint = in.dwCheckPoint;
    out->waitHint = in.dwWaitHint;
}

std::uint32_t Query(SC_HANDLE service, ServiceStatus* status) {
    SERVICE_STATUS_PROCESS p{};
    DWORD needed = 0;
    if (!::QueryServiceStatusEx(service, SC_STATUS_PROCESS_INFO, reinterpret_cast<BYTE*>(&p),
                                sizeof p, &needed)) {
        return LastError();
    }
    status->currentState = p.dwCurrentState;
    status->controlsAccepted = p.dwControlsAccepted;
    status->win32ExitCode = p.dwWin32ExitCode;
    status->checkPoint = p.dwCheckPoint;
    status->waitHint = p.dwWaitHint;
    status->processId = p.dwCurrentState == SERVICE_STOPPED ? 0 : p.dwProcessId;
    return kErrorSuccess;
}

// An unquoted program path with a space is quoted, so that the system runs
// that program and never guesses one from the leading words of the path.
std::string SafeBinaryPath(const std::string& path) {
    if (path.empty() || path[0] == '"' || path.find(' ') == std::string::npos) return path;
    return "\"" + path + "\"";
}

}  // namespace

ServiceManager::ServiceManager(std::string root) : m_root(std::move(root)) {
    if (m_root.empty()) m_root = DatabaseRoot();
}

std::string ServiceManager::DatabaseRoot() { return "the service control manager"; }

std::uint32_t ServiceManager::Open() {
    m_open = false;
    Handle scm(::OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
    if (!scm) return LastError();
    m_open = true;
    return kErrorSuccess;
}

namespace {

// The manager and one service opened with the given rights; the error of
// the step that failed otherwise.
struct Opened {
    Handle scm;
    Handle service;
    std::uint32_t error = kErrorSuccess;
};

std::unique_ptr<Opened> OpenOne(bool open, const std::string& name, DWORD access) {
    auto o = std::make_unique<Opened>();
    if (!open) {
        o->error = kErrorAccessDenied;
        return o;
    }
    if (!ValidName(name)) {
        o->error = kErrorInvalidName;
        return o;
    }
    o->scm.Reset(::OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
    if (!o->scm) {
        o->error = LastError();
        return o;
    }
    o->service.Reset(::OpenServiceA(o->scm.Get(), name.c_str(), access));
    if (!o->service) o->error = LastError();
    return o;
}

}  // namespace

std::uint32_t ServiceManager::Create(const ServiceConfig& config) {
    if (!m_open) return kErrorAccessDenied;
    if (!ValidName(config.name)) return kErrorInvalidName;
    if (config.binaryPath.empty() || config.startType < 0 || config.startType > kServiceDisabled) {
        return kErrorInvalidParameter;
    }
    Handle scm(::OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
    if (!scm) return LastError();
    const std::string binary = SafeBinaryPath(config.binaryPath);
    Handle service(::CreateServiceA(
        scm.Get(), config.name.c_str(),
        config.displayName.empty() ? config.name.c_str() : config.displayName.c_str(),
        SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS, static_cast<DWORD>(config.startType),
        SERVICE_ERROR_NORMAL, binary.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr));
    if (!service) return LastError();
    if (!config.description.empty()) {
        SERVICE_DESCRIPTIONA d{};
        d.lpDescription = const_cast<char*>(config.description.c_str());
        ::ChangeServiceConfig2A(service.Get(), SERVICE_CONFIG_DESCRIPTION, &d);
    }
    return kErrorSuccess;
}

std::uint32_t ServiceManager::OpenService(const std::string& name) {
    return OpenOne(m_open, name, SERVICE_QUERY_STATUS)->error;
}

std::uint32_t ServiceManager::QueryConfig(const std::string& name, ServiceConfig* config) {
    auto o = OpenOne(m_open, name, SERVICE_QUERY_CONFIG);
    if (o->error != kErrorSuccess) return o->error;
    DWORD needed = 0;
    ::QueryServiceConfigA(o->service.Get(), nullptr, 0, &needed);
    if (needed == 0) return LastError();
    std::vector<unsigned char> buffer(needed);
    auto* c = reinterpret_cast<QUERY_SERVICE_CONFIGA*>(buffer.data());
    if (!::QueryServiceConfigA(o->service.Get(), c, needed, &needed)) return LastError();
    *config = ServiceConfig{};
    config->name = name;
    // The name as the manager keeps it (names compare without regard to case).
    DWORD nameLength = 257;
    char keyName[257] = {};
    if (c->lpDisplayName != nullptr &&
        ::GetServiceKeyNameA(o->scm.Get(), c->lpDisplayName, keyName, &nameLength)) {
        config->name = keyName;
    }
    config->displayName = c->lpDisplayName != nullptr ? c->lpDisplayName : "";
    config->binaryPath = c->lpBinaryPathName != nullptr ? c->lpBinaryPathName : "";
    config->startType = static_cast<std::int32_t>(c->dwStartType);
    needed = 0;
    ::QueryServiceConfig2A(o->service.Get(), SERVICE_CONFIG_DESCRIPTION, nullptr, 0, &needed);
    if (needed > 0) {
        std::vector<unsigned char> d(needed);
        if (::QueryServiceConfig2A(o->service.Get(), SERVICE_CONFIG_DESCRIPTION, d.data(), needed,
                                   &needed)) {
            const char* text = reinterpret_cast<SERVICE_DESCRIPTIONA*>(d.data())->lpDescription;
            config->description = text != nullptr ? text : "";
        }
    }
    return kErrorSuccess;
}

std::uint32_t ServiceManager::SetDescription(const std::string& name,
                                             const std::string& description) {
    auto o = OpenOne(m_open, name, SERVICE_CHANGE_CONFIG);
    if (o->error != kErrorSuccess) return o->error;
    SERVICE_DESCRIPTIONA d{};
    d.lpDescription = const_cast<char*>(description.c_str());
    return ::ChangeServiceConfig2A(o->service.Get(), SERVICE_CONFIG_DESCRIPTION, &d) ? kErrorSuccess
                                                                                     : LastError();
}

std::uint32_t ServiceManager::SetStartType(const std::string& name, std::int32_t startType) {
    if (startType < 0 || startType > kServiceDisabled) {
        return m_open ? kErrorInvalidParameter : kErrorAccessDenied;
    }
    auto o = OpenOne(m_open, name, SERVICE_CHANGE_CONFIG);
    if (o->error != kErrorSuccess) return o->error;
    return ::ChangeServiceConfigA(o->service.Get(), SERVICE_NO_CHANGE,
                                  static_cast<DWORD>(startType), SERVICE_NO_CHANGE, nullptr,
                                  nullptr, nullptr, nullptr, nullptr, nullptr, nullptr)
               ? kErrorSuccess
               : LastError();
}

std::uint32_t ServiceManager::Delete(const std::string& name) {
    auto o = OpenOne(m_open, name, DELETE);
    if (o->error != kErrorSuccess) return o->error;
    return ::DeleteService(o->service.Get()) ? kErrorSuccess : LastError();
}

std::uint32_t ServiceManager::Start(const std::string& name) {
    auto o = OpenOne(m_open, name, SERVICE_START);
    if (o->error != kErrorSuccess) return o->error;
    return ::StartServiceA(o->service.Get(), 0, nullptr) ? kErrorSuccess : LastError();
}

std::uint32_t ServiceManager::Stop(const std::string& name, ServiceStatus* status) {
    ServiceStatus local;
    if (status == nullptr) status = &local;
    *status = ServiceStatus{};
    auto o = OpenOne(m_open, name, SERVICE_STOP | SERVICE_QUERY_STATUS);
    if (o->error != kErrorSuccess) return o->error;
    SERVICE_STATUS s{};
    if (!::ControlService(o->service.Get(), SERVICE_CONTROL_STOP, &s)) {
        const std::uint32_t error = LastError();
        // What the failed control left in its status is not to be trusted
        // (a stop refused while the service starts came back with a wait
        // hint of hours): the status is the service's own, queried afresh.
        Query(o->service.Get(), status);
        return error;
    }
    FromNative(s, status);
    // Give the service a moment to take the control, as the local manager
    // does: it reports stop pending with its wait hint, or has stopped.
    const std::uint32_t t0 = TickCount();
    while (status->currentState != kServiceStopped && TickCount() - t0 < kStopReactionMs) {
        if (status->currentState == kServiceStopPending && status->waitHint != 0) break;
        SleepMs(5);
        if (Query(o->service.Get(), status) != kErrorSuccess) break;
    }
    return kErrorSuccess;
}

std::uint32_t ServiceManager::Interrogate(const std::string& name, ServiceStatus* status) {
    *status = ServiceStatus{};
    auto o = OpenOne(m_open, name, SERVICE_INTERROGATE | SERVICE_QUERY_STATUS);
    if (o->error != kErrorSuccess) return o->error;
    SERVICE_STATUS s{};
    if (!::ControlService(o->service.Get(), SERVICE_CONTROL_INTERROGATE, &s)) {
        const std::uint32_t error = LastError();
        // A stopped service is not active; its status is still filled in.
        Query(o->service.Get(), status);
        if (error == kErrorServiceNotActive) status->currentState = kServiceStopped;
        return error;
    }
    FromNative(s, status);
    ServiceStatus withProcess;
    if (Query(o->service.Get(), &withProcess) == kErrorSuccess) {
        status->processId = withProcess.processId;
    }
    return kErrorSuccess;
}

std::uint32_t ServiceManager::QueryStatus(const std::string& name, ServiceStatus* status) {
    *status = ServiceStatus{};
    auto o = OpenOne(m_open, name, SERVICE_QUERY_STATUS);
    if (o->error != kErrorSuccess) return o->error;
    return Query(o->service.Get(), status);
}

std::uint32_t ServiceManager::List(std::vector<std::string>* names) {
    names->clear();
    if (!m_open) return kErrorAccessDenied;
    Handle scm(::OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ENUMERATE_SERVICE));
    if (!scm) return LastError();
    DWORD resume = 0;
    for (;;) {
        DWORD needed = 0;
        DWORD count = 0;
        std::vector<unsigned char> buffer(64 * 1024);
        const BOOL ok = ::EnumServicesStatusExA(
            scm.Get(), SC_ENUM_PROCESS_INFO, SERVICE_WIN32, SERVICE_STATE_ALL, buffer.data(),
            static_cast<DWORD>(buffer.size()), &needed, &count, &resume, nullptr);
        const DWORD error = ok ? ERROR_SUCCESS : ::GetLastError();
        if (!ok && error != ERROR_MORE_DATA) return error;
        const auto* entries = reinterpret_cast<const ENUM_SERVICE_STATUS_PROCESSA*>(buffer.data());
        for (DWORD i = 0; i < count; ++i) names->emplace_back(entries[i].lpServiceName);
        if (ok) break;
        if (count == 0 && needed > buffer.size()) buffer.resize(needed);
    }
    std::sort(names->begin(), names->end());
    return kErrorSuccess;
}

std::string ServiceManager::LogPath(const std::string&) const {
    // A Windows service has no output file of the manager's: what it writes
    // goes to its own log.
    return std::string();
}

}  // namespace zqm::platform
