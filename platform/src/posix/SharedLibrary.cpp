/*
 * Loads a shared library with dlopen, looks up its symbols, and names the module file that holds
 * an address. An object holds at most one handle: Open closes the earlier one first, and the
 * destructor closes the last.
 */
#include "platform/SharedLibrary.h"

#include <dlfcn.h>

namespace zqm::platform {

SharedLibrary::~SharedLibrary() { Close(); }

bool SharedLibrary::Open(const char* name) {
    Close();
    m_error.clear();
    // RTLD_NOW resolves the library's undefined functions here, so a missing one fails Open
    // instead of a later call.
    m_handle = ::dlopen(name, RTLD_NOW | RTLD_LOCAL);
    if (m_handle == nullptr) {
        const char* why = ::dlerror();
        m_error = why != nullptr ? why : "cannot load library";
        return false;
    }
    return true;
}

void* SharedLibrary::Symbol(const char* name) {
    if (m_handle == nullptr) {
        m_error = "library not loaded";
        return nullptr;
    }
    ::dlerror();
    // The old dlerror text was discarded just before, so text found after a null result belongs to
    // this lookup.
    void* address = ::dlsym(m_handle, name);
    if (address == nullptr) {
        const char* why = ::dlerror();
        m_error = why != nullptr ? why : std::string("symbol not found: ") + name;
    }
    return address;
}

void SharedLibrary::Close() {
    if (m_handle != nullptr) {
        ::dlclose(m_handle);
        m_handle = nullptr;
    }
}

std::string ModuleFileOf(const void* address) {
    Dl_info info{};
    // dladdr reports failure with 0, unlike most POSIX calls.
    if (::dladdr(address, &info) == 0 || info.dli_fname == nullptr) return std::string();
    return info.dli_fname;
}

}  // namespace zqm::platform
