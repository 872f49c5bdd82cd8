#include "platform/NamedEvent.h"

#include <windows.h>

#include "NamedObjectStore.h"

namespace zqm::platform {

NamedEvent::NamedEvent() : m_store(std::make_unique<NamedObjectStore>()) {}
NamedEvent::~NamedEvent() = default;
NamedEvent::NamedEvent(NamedEvent&&) noexcept = default;
NamedEvent& NamedEvent::operator=(NamedEvent&&) noexcept = default;

OpenResult NamedEvent::CreateOrOpen(const std::string& name) {
    if (!m_store) m_store = std::make_unique<NamedObjectStore>();
    m_store->Close();
    std::wstring wide;
    if (!WideObjectName(name, wide)) return OpenResult::Failed;
    // Auto-reset, not signalled.
    return m_store->Adopt(::CreateEventW(nullptr, FALSE, FALSE, wide.c_str()), true);
}

bool NamedEvent::Open(const std::string& name) {
    if (!m_store) m_store = std::make_unique<NamedObjectStore>();
    m_store->Close();
    std::wstring wide;
    if (!WideObjectName(name, wide)) return false;
    return m_store->Adopt(::OpenEventW(SYNCHRONIZE | EVENT_MODIFY_STATE, FALSE, wide.c_str()),
                          false) != OpenResult::Failed;
}

void NamedEvent::Close() {
    if (m_store) m_store->Close();
}

bool NamedEvent::IsOpen() const { return m_store && m_store->IsOpen(); }

bool NamedEvent::Set() { return IsOpen() && ::SetEvent(m_store->Handle()) != 0; }

bool NamedEvent::Reset() { return IsOpen() && ::ResetEvent(m_store->Handle()) != 0; }

WaitResult NamedEvent::Wait(std::uint32_t timeoutMs) {
    if (!IsOpen()) return WaitResult::Failed;
    switch (::WaitForSingleObject(m_store->Handle(), timeoutMs)) {
        case WAIT_OBJECT_0:
            return WaitResult::Signalled;
        case WAIT_TIMEOUT:
            return WaitResult::Timeout;
        default:
            return WaitResult::Failed;
    }
}

}  // namespace zqm::platform
