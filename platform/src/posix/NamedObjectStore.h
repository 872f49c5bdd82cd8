#pragma once
// NamedObjectStore: the shared machinery under NamedMutex, NamedEvent and
// SharedMemory. One named object is two POSIX shared memory objects:
//   /dev/shm/zqm-<kind>-<readable part>-<hash>.lock   the companion lock file
//   /dev/shm/zqm-<kind>-<readable part>-<hash>        the object's data
// Every holder keeps a shared OFD lock on byte 1 of the lock file for as long
// as its handle is open; byte 0 is taken exclusively around attaching and
// detaching, so those steps are atomic across processes. A process that
// attaches and finds no shared lock on byte 1 is the creator: it replaces the
// data with a fresh zero-filled object. The last holder to detach removes
// both files; a holder that dies just drops its locks, and the next creator
// starts afresh. OFD locks belong to the open file description, so two
// handles in one process count as two holders.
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

    // kind: one letter keeping the kinds apart ('m', 'e', 's').
    // size: bytes of data for a new object (an existing one keeps its size).
    // mayCreate false: fail when the object does not exist.
    // initialise: called on the fresh data of a created object before any
    // other process can see it.
    OpenResult Attach(char kind, const std::string& name, std::size_t size, bool mayCreate,
                      void (*initialise)(void* data, void* context) = nullptr,
                      void* context = nullptr);
    void Detach();
    bool IsAttached() const { return m_data != nullptr; }
    void* Data() const { return m_data; }
    std::size_t Size() const { return m_size; }

private:
    std::string m_base;  // shm name without ".lock"
    int m_lockFd = -1;
    void* m_data = nullptr;
    std::size_t m_size = 0;
};

}  // namespace zqm::platform
