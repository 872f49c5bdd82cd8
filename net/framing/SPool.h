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
// pools) also keeps up to kCacheMax free elements per thread, as an array
// of pointers, and moves them to and from the pool in batches of
// kCacheBatch under the lock (a batch is a block of pointers, so handing
// elements from the thread that frees them to the one that takes them -
// the dispatcher and a worker - never walks the elements themselves).
// Elements in a thread's cache or in a batch count as free; a thread's cache
// goes back to the pool when the thread ends.
// Owns: its blocks and every element in them.
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <mutex>
#include <new>

#include "net/framing/PrefetchForWrite.h"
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

// The calling thread's retirer is defined in SPool.cpp: an inline
// thread_local with a destructor gets one TLS initialiser per object file
// from mingw-w64, which its linker then refuses as defined twice.

template <class T>
class SPool {
public:
    static constexpr std::size_t kBlockElements = 1024;

    SPool() = default;
    ~SPool() {
        for (Batch* list : {m_batches, m_emptyBatches}) {
            while (list != nullptr) {
                Batch* next = list->next;
                delete list;
                list = next;
            }
        }
        while (m_blocks != nullptr) {
            Block* next = m_blocks->next;
            delete m_blocks;
            m_blocks = next;
        }
    }
    SPool(const SPool&) = delete;
    SPool& operator=(const SPool&) = delete;

    static constexpr std::size_t kCacheBatch = 64;
    static constexpr std::size_t kCacheMax = 2 * kCacheBatch;

    // Turns the per-thread cache on, before the pool is used from several
    // threads. False (and no cache) when another pool of the element type
    // has it, and in the Windows build: there mingw-w64 frees a thread's
    // thread_local storage before the destructors of its thread_local
    // objects run, so a cache could not be given back when its thread ends.
    bool EnableThreadCache() {
#if defined(_WIN32)
        return false;
#endif
        bool expected = false;
        if (!s_cacheTaken.compare_exchange_strong(expected, true)) return false;
        m_threadCache = true;
        return true;
    }

    // Pops a free element, growing the pool by one block when none is free;
    // nullptr when the block cannot be allocated.
    T* Take() {
        if (m_exhausted.load(std::memory_order_relaxed)) return nullptr;
        if (m_threadCache) {
            Cache& c = t_cache;
            if (c.owner == this || (c.owner == nullptr && Register(c))) {
                std::size_t n = c.count.load(std::memory_order_relaxed);
                if (n == 0) {
                    n = Refill(c);
                    if (n == 0) return nullptr;
                }
                T* item = c.items[--n];
                c.count.store(n, std::memory_order_relaxed);
                // A later take's element: handed back by another thread
                // (the dispatcher), its lines are most likely in that
                // thread's cache; fetched now, a few takes ahead, they are
                // here when it is taken.
                if (n >= kPrefetchAhead) Prefetch(c.items[n - kPrefetchAhead]);
                item->m_next = nullptr;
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
                std::size_t n = c.count.load(std::memory_order_relaxed);
                if (n == kCacheMax) n = SpillBatch(c);
                c.items[n] = item;
                c.count.store(n + 1, std::memory_order_relaxed);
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
        std::size_t n = m_freeCount + m_batchedCount;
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

    // Test hook: every take fails while set, free elements in thread caches
    // included, as when the pool is used up and cannot grow.
    void SetExhausted(bool exhausted) { m_exhausted.store(exhausted); }

private:
    // How many takes ahead an element's lines are fetched, and how many of
    // them: the header and what a short frame's bytes fill.
    static constexpr std::size_t kPrefetchAhead = 4;
    static constexpr std::size_t kPrefetchLines = std::min<std::size_t>((sizeof(T) + 63) / 64, 3);
    static void Prefetch(const T* item) {
        const char* at = reinterpret_cast<const char*>(item);
        for (std::size_t i = 0; i < kPrefetchLines; ++i) PrefetchForWrite(at + 64 * i);
    }

    // One thread's cache of free elements of the pool that owns it. Only
    // that thread changes it; count is read by FreeCount under the lock.
    // Trivially destructible, so that reaching it costs no per-access
    // initialisation check; the thread's CacheRetirer gives it back.
    struct Cache {
        SPool* owner;
        std::atomic<std::size_t> count;
        Cache* next;  // the owner's list of caches
        Cache* prev;
        T* items[kCacheMax];
    };

    // kCacheBatch free elements moved between caches as a whole.
    struct Batch {
        T* items[kCacheBatch];
        Batch* next;
    };

    static void RetireCache(void* cache) {
        Cache* c = static_cast<Cache*>(cache);
        if (c->owner != nullptr) c->owner->Retire(*c);
    }

    bool Register(Cache& c) {
        if (!CacheRetirer::Add(&RetireCache, &c)) return false;
        std::lock_guard<platform::CriticalSection> guard(m_lock);
        c.owner = this;
        c.count.store(0, std::memory_order_relaxed);
        c.prev = nullptr;
        c.next = m_caches;
        if (m_caches != nullptr) m_caches->prev = &c;
        m_caches = &c;
        return true;
    }

    // Thread end: the cache's elements go back to the shared list.
    void Retire(Cache& c) {
        std::lock_guard<platform::CriticalSection> guard(m_lock);
        const std::size_t n = c.count.load(std::memory_order_relaxed);
        for (std::size_t i = 0; i < n; ++i) {
            c.items[i]->m_next = m_free;
            m_free = c.items[i];
        }
        m_freeCount += n;
        c.count.store(0, std::memory_order_relaxed);
        if (c.prev != nullptr)
            c.prev->next = c.next;
        else
            m_caches = c.next;
        if (c.next != nullptr) c.next->prev = c.prev;
        c.owner = nullptr;
    }

    // Fills an empty cache: a whole batch when there is one, otherwise up
    // to a batch from the shared list (growing it if needed). Returns the
    // cache's new count (0: no element could be had).
    std::size_t Refill(Cache& c) {
        std::lock_guard<platform::CriticalSection> guard(m_lock);
        std::size_t n = 0;
        if (m_batches != nullptr) {
            Batch* b = m_batches;
            m_batches = b->next;
            for (; n < kCacheBatch; ++n) c.items[n] = b->items[n];
            m_batchedCount -= kCacheBatch;
            b->next = m_emptyBatches;
            m_emptyBatches = b;
        } else {
            if (m_free == nullptr && !Grow()) return 0;
            while (m_free != nullptr && n < kCacheBatch) {
                c.items[n++] = m_free;
                m_free = static_cast<T*>(m_free->m_next);
            }
            m_freeCount -= n;
        }
        c.count.store(n, std::memory_order_relaxed);
        return n;
    }

    // Moves the upper half of a full cache to the pool as one batch (to the
    // shared list when no batch record can be had). Returns the new count.
    std::size_t SpillBatch(Cache& c) {
        std::lock_guard<platform::CriticalSection> guard(m_lock);
        Batch* b = m_emptyBatches;
        if (b != nullptr) {
            m_emptyBatches = b->next;
        } else {
            b = new (std::nothrow) Batch;
        }
        if (b != nullptr) {
            for (std::size_t i = 0; i < kCacheBatch; ++i) b->items[i] = c.items[kCacheBatch + i];
            b->next = m_batches;
            m_batches = b;
            m_batchedCount += kCacheBatch;
        } else {
            for (std::size_t i = kCacheBatch; i < kCacheMax; ++i) {
                c.items[i]->m_next = m_free;
                m_free = c.items[i];
            }
            m_freeCount += kCacheBatch;
        }
        c.count.store(kCacheBatch, std::memory_order_relaxed);
        return kCacheBatch;
    }

    // On a cache line of its own: a packet's header (its class, link and
    // count) then never straddles two lines, so the thread that takes a
    // packet handed over by another loads one line for it, not two.
    struct alignas(64) Block {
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

    // Read by every take and give-back, written almost never: on a line of
    // their own, away from the lock and what it guards, which the threads
    // moving batches write all the time.
    alignas(64) std::atomic<bool> m_exhausted{false};
    bool m_threadCache = false;
    alignas(64) platform::CriticalSection m_lock;
    T* m_free = nullptr;
    Block* m_blocks = nullptr;
    std::size_t m_blockCount = 0;
    std::size_t m_total = 0;
    std::size_t m_freeCount = 0;
    bool m_growthFails = false;
    Cache* m_caches = nullptr;
    Batch* m_batches = nullptr;       // full batches of free elements
    Batch* m_emptyBatches = nullptr;  // batch records to reuse
    std::size_t m_batchedCount = 0;

    static inline thread_local Cache t_cache{};
    static inline std::atomic<bool> s_cacheTaken{false};
};

}  // namespace zqm
