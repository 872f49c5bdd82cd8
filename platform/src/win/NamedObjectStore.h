#pragma once
// NamedObjectStore: the handle under NamedMutex, NamedEvent and
// SharedMemory on Windows, where the kernel keeps the named objects itself
// (they exist while a handle is open, and a new one starts afresh). A
// shared block also keeps its mapped view here.
//
// Threads: as the object that owns it. Owns: the handle and the view.
#include <cstddef>
#include <string>

#include "platform/NamedObject.h"

namespace zqm::platform {

class NamedObjectStore {
public:
    NamedObjectStore() = default;
    ~NamedObjectStore();
    NamedObjectStore(const NamedObjectStore&) = delete;
    NamedObjectStore& operator=(const NamedObjectStore&) = delete;

    // Takes a handle that a create or open call returned (nullptr: failed)
    // and says what the call did, from its last error.
    OpenResult Adopt(void* handle, bool mayHaveCreated);
    void Close();
    bool IsOpen() const { return m_handle != nullptr; }
    void* Handle() const { return m_handle; }

    void* m_view = nullptr;
    std::size_t m_size = 0;

private:
    void* m_handle = nullptr;
};

// The wide name of an object, or false (and the last error set) when the
// name is refused.
bool WideObjectName(const std::string& name, std::wstring& out);

}  // namespace zqm::platform
