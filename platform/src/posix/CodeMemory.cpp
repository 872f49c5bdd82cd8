/*
 * Reports and changes the protection of the process's own pages, through /proc/self/maps and
 * mprotect, and copies bytes to and from its memory. ChangePageAccess asks QueryPageAccess for the
 * old access first, so a caller can put it back later. The two copy functions leave protection
 * alone, so the pages must already allow the access.
 */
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

void ReadOwnMemory(const void* address, void* out, std::size_t size) {
    std::memcpy(out, address, size);
}

void WriteOwnMemory(void* address, const void* bytes, std::size_t size) {
    const auto where = reinterpret_cast<std::uintptr_t>(address);
    const std::uintptr_t word = where & ~static_cast<std::uintptr_t>(7);
    if (size == 0) return;
    // A range crossing an 8-byte boundary gets a plain copy, which other threads may see half
    // done. At 0x1006, 2 bytes still fit the word; 3 do not.
    if (where + size > word + 8) {
        std::memcpy(address, bytes, size);
        return;
    }
    // All bytes sit in one aligned 8-byte word: replace the word at once,
    // keeping the bytes around the range as they are.
    auto* target = reinterpret_cast<std::uint64_t*>(word);
    std::uint64_t expected = __atomic_load_n(target, __ATOMIC_SEQ_CST);
    std::uint64_t wanted = 0;
    // A failed exchange loads the current word into expected, so the retry keeps neighbouring
    // bytes another thread has just changed.
    do {
        wanted = expected;
        std::memcpy(reinterpret_cast<unsigned char*>(&wanted) + (where - word), bytes, size);
    } while (!__atomic_compare_exchange_n(target, &expected, wanted, false, __ATOMIC_SEQ_CST,
                                          __ATOMIC_SEQ_CST));
}

}  // namespace zqm::platform
