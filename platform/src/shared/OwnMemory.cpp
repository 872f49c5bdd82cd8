#include <cstdint>
#include <cstring>

#include "platform/CodeMemory.h"

// Reading and writing the process's own memory, the same on every platform
// (the page access calls are the platform's own): x86 keeps instruction
// fetches coherent with stores, so a patched routine needs no flush.
namespace zqm::platform {

void ReadOwnMemory(const void* address, void* out, std::size_t size) {
    std::memcpy(out, address, size);
}

void WriteOwnMemory(void* address, const void* bytes, std::size_t size) {
    const auto where = reinterpret_cast<std::uintptr_t>(address);
    const std::uintptr_t word = where & ~static_cast<std::uintptr_t>(7);
    if (size == 0) return;
    if (where + size > word + 8) {
        std::memcpy(address, bytes, size);
        return;
    }
    // All bytes sit in one aligned 8-byte word: replace the word at once,
    // keeping the bytes around the range as they are.
    auto* target = reinterpret_cast<std::uint64_t*>(word);
    std::uint64_t expected = __atomic_load_n(target, __ATOMIC_SEQ_CST);
    std::uint64_t wanted = 0;
    do {
        wanted = expected;
        std::memcpy(reinterpret_cast<unsigned char*>(&wanted) + (where - word), bytes, size);
    } while (!__atomic_compare_exchange_n(target, &expected, wanted, false, __ATOMIC_SEQ_CST,
                                          __ATOMIC_SEQ_CST));
}

}  // namespace zqm::platform
