#include "platform/CodeMemory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace zqm::platform {

namespace {

std::uintptr_t PageSize() {
    static const std::uintptr_t size = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    return size;
}

int ToProt(unsigned access) {
    int prot = PROT_NONE;
    if (access & kPageRead) prot |= PROT_READ;
    if (access & kPageWrite) prot |= PROT_WRITE;
    if (access & kPageExecute) prot |= PROT_EXEC;
    return prot;
}

}  // namespace

bool QueryPageAccess(const void* address, unsigned* access) {
    // The kernel keeps no call for "what protection has this page"; the
    // mapping list of the process says it.
    std::FILE* maps = std::fopen("/proc/self/maps", "r");
    if (maps == nullptr) return false;
    const auto where = reinterpret_cast<std::uintptr_t>(address);
    char line[512];
    bool found = false;
    while (std::fgets(line, sizeof line, maps) != nullptr) {
        std::uintmax_t start = 0;
        std::uintmax_t end = 0;
        char perms[8] = {};
        if (std::sscanf(line, "%jx-%jx %7s", &start, &end, perms) != 3) continue;
        // The end of a mapping is exclusive: an address equal to it belongs to a later line.
        if (where < start || where >= end) continue;
        unsigned bits = kPageNone;
        if (perms[0] == 'r') bits |= kPageRead;
        if (perms[1] == 'w') bits |= kPageWrite;
        if (perms[2] == 'x') bits |= kPageExecute;
        *access = bits;
        found = true;
        break;
    }
    std::fclose(maps);
    return found;
}

bool ChangePageAccess(void* address, std::size_t size, unsigned access, unsigned* previous) {
    unsigned before = kPageNone;
    if (!QueryPageAccess(address, &before)) return false;
    // mprotect needs a page-aligned start but accepts any length. With 4096-byte pages, address
    // 0x1FFE and size 4 give 0x1000 to 0x2002, so both pages change.
    const auto first = reinterpret_cast<std::uintptr_t>(address) & ~(PageSize() - 1);
    const auto last = reinterpret_cast<std::uintptr_t>(address) + (size == 0 ? 1 : size);
    if (::mprotect(reinterpret_cast<void*>(first), last - first, ToProt(access)) != 0) return false;
    if (previous != nullptr) *previous = before;
    return true;
}

}  // namespace zqm::platform
