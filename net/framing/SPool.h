#pragma once
// SPool<T>: a free-list pool of fixed-size engine objects that grows by
// blocks of 1024 elements and never shrinks while the program runs; every
// block is freed when the pool is destroyed (at exit).
//
// T must be default-constructible and have a public member `T* m_next`
// (its free-list link; other owners may thread their own lists through it
// while the element is taken).
// Threads: Take/GiveBack from any thread, under the pool's lock. A pool
// with a thread cache (one pool per element type: the engine's global
// pools) also keeps up to kCacheMax free elements per thread, taken and
// given back in batches under the lock, so that a worker handing packets to
// the dispatcher does not meet it at the lock for every packet. Elements in
// a thread's cache count as free; a thread's cache goes back to the pool
// when the thread ends.
// Owns: its blocks and every element in them.
#include <atomic>
#include <cstddef>
#include <mutex>
#include <new>

#include "platform/CriticalSection.h"

namespace zqm {

// Gives a thread's pool caches back when the thread ends.
class CacheRetirer {
public:
    using Retire = void (*)(void*);
    // False when the thread has no room for another cache (it then uses the
    // pools without one).
    static bool Add(Retire retire, void* cache);
    ~CacheRetirer() {
        while (m_count > 0) {
            --m_count;
            m_retire[m_count](m_caches[m_count]);
        }
    }

private:
    static constexpr int kMax = 16;
    Retire m_retire[kMax] = {};
    void* m_caches[kMax] = {};
    int m_count = 0;
};

inline thread_local CacheRetirer t_cacheRetirer;

inline bool CacheRetirer::Add(Retire retire, void* cache) {
    CacheRetirer& r = t_cacheRetirer;
    if (r.m_count == kMax) return false;
    r.m_retire[r.m_count] = retire;
    r.m_caches[r.m_count] = cache;
    ++r.m_count;
    return true;
}

template <class T>
class SPool {
public:
    static constexpr std::size_t kBlockElements = 1024;

    SPool() = default;
    ~SPool() {
        while (m_blocks != nullptr) {
            Block* next = m_blocks->next;
            delete m_blocks;
            m_blocks = next;
        }
    }
    SPool(const SPool&) = delete;
    SPool& operator=(const SPool&) = delete;

    static constexpr std::size_t kCacheBatch = 32;
    static constexpr std::size_t kCacheMax = 128;

    // Turns the per-thread cache on, before the pool is used from several
    // threads. False (and no cache) when another pool of the element type
    // has it.
    bool EnableThreadCache() {
        bool expected = false;
        if (!s_cacheTaken.compare_exchange_strong(expected, true)) return false;
        m_threadCache = true;
        return true;
    }

    // Pops a free element, growing the pool by one block when none is free;
    // nullptr when the block cannot be allocated.
    T* Take() {
        if (m_threadCache) {
            Cache& c = t_cache;
            if (c.owner == this || (c.owner == nullptr && Register(c))) {
                if (c.head == nullptr && !Refill(c)) return nullptr;
                T* item = c.head;
                c.head = static_cast<T*>(item->m_next);
                item->m_next = nullptr;
                c.count.store(c.count.load(std::memory_order_relaxed) - 1,
                              std::memory_order_relaxed);
                return item;
            }
        }
        std::lock_guard<platform::CriticalSection> guard(m_lock);
        if (m_free == nullptr && !Grow()) return nullptr;
        T* item = m_free;
        m_free = static_cast<T*>(item->m_next);
        item->m_next = nullptr;
        --m_freeCount;
        return item;
    }

    void GiveBack(T* item) {
        if (m_threadCache) {
            Cache& c = t_cache;
            if (c.owner == this || (c.owner == nullptr && Register(c))) {
                item->m_next = c.head;
                c.head = item;
                const std::size_t n = c.count.load(std::memory_order_relaxed) + 1;
                c.count.store(n, std::memory_order_relaxed);
                if (n > kCacheMax) Spill(c, kCacheMax / 2);
                return;
            }
        }
        std::lock_guard<platform::CriticalSection> guard(m_lock);
        item->m_next = m_free;
        m_free = item;
        ++m_freeCount;
    }

    std::size_t Total() {
        std::lock_guard<platform::CriticalSection> guard(m_lock);
        return m_total;
    }
    std::size_t FreeCount() {
        std::lock_guard<platform::CriticalSection> guard(m_lock);
        std::size_t n = m_freeCount;
        for (Cache* c = m_caches; c != nullptr; c = c->next) {
            n += c->count.load(std::memory_order_relaxed);
        }
        return n;
    }
    std::size_t Blocks() {
        std::lock_guard<platform::CriticalSection> guard(m_lock);
        return m_blockCount;
    }

    // Test hook: makes the next growth fail, as when memory runs out.
    void SetGrowthFails(bool fails) {
        std::lock_guard<platform::CriticalSection> guard(m_lock);
        m_growthFails = fails;
    }

private:
    // One thread's cache of free elements of the pool that owns it. Only
    // that thread changes it; count is read by FreeCount under the lock.
    // Trivially destructible, so that reaching it costs no per-access
    // initialisation check; the thread's CacheRetirer gives it back.
    struct Cache {
        SPool* owner;
        T* head;
        std::atomic<std::size_t> count;
        Cache* next;  // the owner's list of caches
        Cache* prev;
    };

    static void RetireCache(void* cache) {
        Cache* c = static_cast<Cache*>(cache);
        if (c->owner != nullptr) c->owner->Retire(*c);
    }

    bool Register(Cache& c) {
        if (!CacheRetirer::Add(&RetireCache, &c)) return false;
        std::lock_guard<platform::CriticalSection> guard(m_lock);
        c.owner = this;
        c.prev = nullptr;
        c.next = m_caches;
        if (m_caches != nullptr) m_caches->prev = &c;
        m_caches = &c;
        return true;
    }

    // Thread end: the cache's elements go back to the shared list.
    void Retire(Cache& c) {
        Spill(c, 0);
        std::lock_guard<platform::CriticalSection> guard(m_lock);
        if (c.prev != nullptr) c.prev->next = c.next; else m_caches = c.next;
        if (c.next != nullptr) c.next->prev = c.prev;
        c.owner = nullptr;
    }

    bool Refill(Cache& c) {
        std::lock_guard<platform::CriticalSection> guard(m_lock);
        if (m_free == nullptr && !Grow()) return false;
        std::size_t n = 0;
        while (m_free != nullptr && n < kCacheBatch) {
            T* item = m_free;
            m_free = static_cast<T*>(item->m_next);
            item->m_next = c.head;
            c.head = item;
            ++n;
        }
        m_freeCount -= n;
        c.count.store(n, std::memory_order_relaxed);
        return true;
    }

    // Gives all but `keep` cached elements back to the shared list.
    void Spill(Cache& c, std::size_t keep) {
        std::lock_guard<platform::CriticalSection> guard(m_lock);
        std::size_t n = c.count.load(std::memory_order_relaxed);
        while (n > keep && c.head != nullptr) {
            T* item = c.head;
            c.head = static_cast<T*>(item->m_next);
            item->m_next = m_free;
            m_free = item;
            ++m_freeCount;
            --n;
        }
        c.count.store(n, std::memory_order_relaxed);
    }

    struct Block {
        T items[kBlockElements];
        Block* next = nullptr;
    };

    bool Grow() {
        if (m_growthFails) return false;
        Block* block = new (std::nothrow) Block;
        if (block == nullptr) return false;
        block->next = m_blocks;
        m_blocks = block;
        ++m_blockCount;
        for (std::size_t i = kBlockElements; i-- > 0;) {
            block->items[i].m_next = m_free;
            m_free = &block->items[i];
        }
        m_total += kBlockElements;
        m_freeCount += kBlockElements;
        return true;
    }

    platform::CriticalSection m_lock;
    T* m_free = nullptr;
    Block* m_blocks = nullptr;
    std::size_t m_blockCount = 0;
    std::size_t m_total = 0;
    std::size_t m_freeCount = 0;
    bool m_growthFails = false;
    bool m_threadCache = false;
    Cache* m_caches = nullptr;

    static inline thread_local Cache t_cache{};
    static inline std::atomic<bool> s_cacheTaken{false};
};

}  // namespace zqm
