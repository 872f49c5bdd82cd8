#pragma once
// Access to the current process's own memory at fixed addresses, standing in
// for VirtualProtect, ReadProcessMemory and WriteProcessMemory on the current
// process. Used to patch code of a host program that loaded us.
//
// Threads: callable from any thread; no state of its own.
#include <cstddef>

namespace zqm::platform {

// Page access as a set of bits.
enum PageAccess : unsigned {
    kPageNone = 0,
    kPageRead = 1,
    kPageWrite = 2,
    kPageExecute = 4,
};

// Sets the access of every page that covers [address, address + size) and
// reports, through previous, the access the first of those pages had.
// False when the range is not mapped or the change is refused.
bool ChangePageAccess(void* address, std::size_t size, unsigned access, unsigned* previous);

// Reports the current access of the page holding the address; false when the
// address is not mapped.
bool QueryPageAccess(const void* address, unsigned* access);

// Copies size bytes at address into out. The range must be readable.
void ReadOwnMemory(const void* address, void* out, std::size_t size);

// Writes size bytes over the range, which must be writable. When the range
// lies inside one aligned 8-byte word, the word is replaced by one atomic
// store, so another thread running over those bytes sees either all old or
// all new bytes, never a mix.
void WriteOwnMemory(void* address, const void* bytes, std::size_t size);

}  // namespace zqm::platform
