/*
 * Gives access to a named shared memory block through a NamedObjectStore held only while the block
 * is open. Both ways of opening first drop the current block, then attach a fresh store and keep
 * it only on success, so a failed call leaves the object closed.
 */
#include "platform/SharedMemory.h"

#include "NamedObjectStore.h"

namespace zqm::platform {

SharedMemory::SharedMemory() = default;
SharedMemory::~SharedMemory() = default;
SharedMemory::SharedMemory(SharedMemory&&) noexcept = default;
SharedMemory& SharedMemory::operator=(SharedMemory&&) noexcept = default;

OpenResult SharedMemory::CreateOrOpen(const std::string& name, std::size_t size) {
    Close();
    // The check comes after Close, so a zero size still ends the earlier mapping.
    if (size == 0) return OpenResult::Failed;
    auto store = std::make_unique<NamedObjectStore>();
    const OpenResult result = store->Attach('s', name, size, true);
    if (result != OpenResult::Failed) m_store = std::move(store);
    return result;
}

bool SharedMemory::Open(const std::string& name) {
    Close();
    auto store = std::make_unique<NamedObjectStore>();
    // The caller names no size here; Size() asks the attached store for it.
    if (store->Attach('s', name, 0, false) == OpenResult::Failed) return false;
    m_store = std::move(store);
    return true;
}

void SharedMemory::Close() { m_store.reset(); }

bool SharedMemory::IsOpen() const { return m_store != nullptr; }

void* SharedMemory::Data() const { return m_store ? m_store->Data() : nullptr; }

std::size_t SharedMemory::Size() const { return m_store ? m_store->Size() : 0; }

}  // namespace zqm::platform
