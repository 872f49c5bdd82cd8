#include "platform/CodeMemory.h"

#include <windows.h>

// VirtualProtect and VirtualQuery on the current process.
namespace zqm::platform {

namespace {

DWORD ToProtect(unsigned access) {
    const bool r = access & kPageRead, w = access & kPageWrite, x = access & kPageExecute;
    if (x) return w ? PAGE_EXECUTE_READWRITE : (r ? PAGE_EXECUTE_READ : PAGE_EXECUTE);
    if (w) return PAGE_READWRITE;
    return r ? PAGE_READONLY : PAGE_NOACCESS;
}

unsigned FromProtect(DWORD protect) {
    switch (protect & 0xFF) {
        case PAGE_READONLY:
            return kPageRead;
        case PAGE_READWRITE:
        case PAGE_WRITECOPY:
            return kPageRead | kPageWrite;
        case PAGE_EXECUTE:
            return kPageExecute;
        case PAGE_EXECUTE_READ:
            return kPageRead | kPageExecute;
        case PAGE_EXECUTE_READWRITE:
        case PAGE_EXECUTE_WRITECOPY:
            return kPageRead | kPageWrite | kPageExecute;
        default:
            return kPageNone;
    }
}

}  // namespace

bool QueryPageAccess(const void* address, unsigned* access) {
    MEMORY_BASIC_INFORMATION info{};
    if (::VirtualQuery(address, &info, sizeof info) == 0 || info.State != MEM_COMMIT) return false;
    *access = FromProtect(info.Protect);
    return true;
}

bool ChangePageAccess(void* address, std::size_t size, unsigned access, unsigned* previous) {
    DWORD before = 0;
    if (!::VirtualProtect(address, size == 0 ? 1 : size, ToProtect(access), &before)) return false;
    if (previous != nullptr) *previous = FromProtect(before);
    return true;
}

}  // namespace zqm::platform
