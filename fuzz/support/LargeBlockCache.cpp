// Linked into targets that build the agent's fixed-capacity lists for every
// input: those tables are hundreds of kilobytes each, and under ASan every
// such block is mapped, faulted in and unmapped again, which takes most of
// an execution. Here the global operator new keeps a few freed large blocks
// and hands them out again for the same size. The lists value-initialise
// their tables, so what a block held before does not show. Every other
// allocation goes to malloc and free as before (ASan still checks them).
#include <malloc.h>

#include <cstdlib>
#include <mutex>
#include <new>

namespace {

constexpr std::size_t kLargeBlock = 64 * 1024;
constexpr int kSlots = 16;

struct Slot {
    void* block = nullptr;
    std::size_t size = 0;
};

std::mutex& CacheLock() {
    static std::mutex lock;
    return lock;
}
Slot g_slots[kSlots];

void* Allocate(std::size_t n) {
    if (n >= kLargeBlock) {
        std::lock_guard<std::mutex> guard(CacheLock());
        for (Slot& s : g_slots) {
            if (s.block != nullptr && s.size == n) {
                void* block = s.block;
                s.block = nullptr;
                return block;
            }
        }
    }
    void* p = std::malloc(n == 0 ? 1 : n);
    if (p == nullptr) throw std::bad_alloc();
    return p;
}

void Release(void* p) noexcept {
    if (p == nullptr) return;
    const std::size_t n = malloc_usable_size(p);
    if (n >= kLargeBlock) {
        std::lock_guard<std::mutex> guard(CacheLock());
        for (Slot& s : g_slots) {
            if (s.block == nullptr) {
                s.block = p;
                s.size = n;
                return;
            }
        }
    }
    std::free(p);
}

}  // namespace

void* operator new(std::size_t n) { return Allocate(n); }
void* operator new[](std::size_t n) { return Allocate(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
    try {
        return Allocate(n);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
    try {
        return Allocate(n);
    } catch (...) {
        return nullptr;
    }
}
void operator delete(void* p) noexcept { Release(p); }
void operator delete[](void* p) noexcept { Release(p); }
void operator delete(void* p, std::size_t) noexcept { Release(p); }
void operator delete[](void* p, std::size_t) noexcept { Release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { Release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { Release(p); }
