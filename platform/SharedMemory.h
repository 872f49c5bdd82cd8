#pragma once
// SharedMemory: a named block of memory shared between processes, mapped
// whole for reading and writing.
//
// Stands in for CreateFileMapping(INVALID_HANDLE_VALUE, NULL, PAGE_READWRITE,
// 0, size, name) + MapViewOfFile(FILE_MAP_ALL_ACCESS, 0, 0, 0), and for
// OpenFileMapping. A newly created block is zero-filled. Opening an existing
// block maps it at the size it was created with (as Windows does: the size
// given to a create that finds the mapping existing is not used); Size() says
// what is mapped.
// Built on a named POSIX shared memory object with the lifetime rules of
// NamedObject.h ("exists while any handle is open"; a creator that finds no
// other holder starts it afresh). Windows differences: see NamedObject.h.
//
// Threads: the block itself carries no lock; users arrange their own order
// (events). Owns: the mapping and its handle (released by Close or the
// destructor).
#include <cstddef>
#include <memory>
#include <string>

#include "platform/NamedObject.h"

namespace zqm::platform {

class NamedObjectStore;

class SharedMemory {
public:
    SharedMemory();
    ~SharedMemory();
    SharedMemory(const SharedMemory&) = delete;
    SharedMemory& operator=(const SharedMemory&) = delete;
    SharedMemory(SharedMemory&&) noexcept;
    SharedMemory& operator=(SharedMemory&&) noexcept;

    // Creates a zero-filled block of size bytes (size > 0) or opens the
    // existing block of that name. A block already open here is closed first.
    OpenResult CreateOrOpen(const std::string& name, std::size_t size);
    // Opens an existing block; false when none of that name exists.
    bool Open(const std::string& name);
    // Unmaps the block and closes the handle.
    void Close();
    bool IsOpen() const;

    void* Data() const;
    std::size_t Size() const;

private:
    std::unique_ptr<NamedObjectStore> m_store;
};

}  // namespace zqm::platform
