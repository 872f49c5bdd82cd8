#include "platform/NamedMutex.h"

#include <windows.h>

#include "NamedObjectStore.h"

namespace zqm::platform {

NamedMutex::NamedMutex() : m_store(std::make_unique<NamedObjectStore>()) {}
NamedMutex::~NamedMutex() = default;
NamedMutex::NamedMutex(NamedMutex&&) noexcept = default;
NamedMutex& NamedMutex::operator=(NamedMutex&&) noexcept = default;

OpenResult NamedMutex::CreateOrOpen(const std::string& name, bool initiallyOwned) {
    if (!m_store) m_store = std::make_unique<NamedObjectStore>();
    m_store->Close();
    std::wstring wide;
    if (!WideObjectName(name, wide)) return OpenResult::Failed;
    return m_store->Adopt(::CreateMutexW(nullptr, initiallyOwned ? TRUE : FALSE, wide.c_str()),
                          true);
}

bool NamedMutex::Open(const std::string& name) {
    if (!m_store) m_store = std::make_unique<NamedObjectStore>();
    m_store->Close();
    std::wstring wide;
    if (!WideObjectName(name, wide)) return false;
    return m_store->Adopt(::OpenMutexW(SYNCHRONIZE | MUTEX_MODIFY_STATE, FALSE, wide.c_str()),
                          false) != OpenResult::Failed;
}

void NamedMutex::Close() {
    if (m_store) m_store->Close();
}

bool NamedMutex::IsOpen() const { return m_store && m_store->IsOpen(); }

WaitResult NamedMutex::Lock(std::uint32_t timeoutMs) {
    if (!IsOpen()) return WaitResult::Failed;
    switch (::WaitForSingleObject(m_store->Handle(), timeoutMs)) {
        case WAIT_OBJECT_0:
            return WaitResult::Signalled;
        case WAIT_ABANDONED:
            return WaitResult::Abandoned;
        case WAIT_TIMEOUT:
            return WaitResult::Timeout;
        default:
            return WaitResult::Failed;
    }
}

bool NamedMutex::Unlock() { return IsOpen() && ::ReleaseMutex(m_store->Handle()) != 0; }

}  // namespace zqm::platform
