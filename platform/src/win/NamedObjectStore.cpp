#include "NamedObjectStore.h"

#include <windows.h>

#include "WideText.h"

namespace zqm::platform {

namespace {

std::size_t PrefixLength(const std::string& name) {
    if (name.rfind("Global\\", 0) == 0) return 7;
    if (name.rfind("Local\\", 0) == 0) return 6;
    return 0;
}

}  // namespace

bool IsValidObjectName(const std::string& name) {
    if (name.find('\0') != std::string::npos) return false;
    return name.size() - PrefixLength(name) <= kMaxNamedObjectName;
}

bool WideObjectName(const std::string& name, std::wstring& out) {
    if (!IsValidObjectName(name)) {
        ::SetLastError(ERROR_INVALID_NAME);
        return false;
    }
    out = WideFromUtf8(name);
    return true;
}

NamedObjectStore::~NamedObjectStore() { Close(); }

OpenResult NamedObjectStore::Adopt(void* handle, bool mayHaveCreated) {
    Close();
    if (handle == nullptr) return OpenResult::Failed;
    const bool existed = ::GetLastError() == ERROR_ALREADY_EXISTS;
    m_handle = handle;
    return (mayHaveCreated && !existed) ? OpenResult::Created : OpenResult::Opened;
}

void NamedObjectStore::Close() {
    if (m_view != nullptr) {
        ::UnmapViewOfFile(m_view);
        m_view = nullptr;
    }
    m_size = 0;
    if (m_handle != nullptr) {
        ::CloseHandle(m_handle);
        m_handle = nullptr;
    }
}

}  // namespace zqm::platform
