#include "platform/SharedLibrary.h"

#include <windows.h>

#include "WideText.h"

namespace zqm::platform {

namespace {

std::string ErrorText(const char* what, DWORD error) {
    return std::string(what) + " (error " + std::to_string(error) + ")";
}

}  // namespace

SharedLibrary::~SharedLibrary() { Close(); }

bool SharedLibrary::Open(const char* name) {
    Close();
    m_error.clear();
    m_handle = ::LoadLibraryW(WidePath(name).c_str());
    if (m_handle == nullptr) {
        m_error = ErrorText((std::string("cannot load library ") + name).c_str(), ::GetLastError());
        return false;
    }
    return true;
}

void* SharedLibrary::Symbol(const char* name) {
    if (m_handle == nullptr) {
        m_error = "library not loaded";
        return nullptr;
    }
    void* address = reinterpret_cast<void*>(::GetProcAddress(static_cast<HMODULE>(m_handle), name));
    if (address == nullptr) {
        m_error = ErrorText((std::string("symbol not found: ") + name).c_str(), ::GetLastError());
    }
    return address;
}

void SharedLibrary::Close() {
    if (m_handle != nullptr) {
        ::FreeLibrary(static_cast<HMODULE>(m_handle));
        m_handle = nullptr;
    }
}

std::string ModuleFileOf(const void* address) {
    HMODULE module = nullptr;
    if (!::GetModuleHandleExW(
            GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
            static_cast<LPCWSTR>(address), &module)) {
        return std::string();
    }
    wchar_t buffer[MAX_PATH * 4];
    const DWORD n = ::GetModuleFileNameW(module, buffer, DWORD(std::size(buffer)));
    return n == 0 ? std::string() : Utf8FromWide(std::wstring_view(buffer, n));
}

}  // namespace zqm::platform
