#pragma once
// SPool<T>: a free-list pool of fixed-size engine objects that grows by
// blocks of 1024 elements and never shrinks while the program runs; every
// block is freed when the pool is destroyed (at exit).
//
// T must be default-constructible and have a public member `T* m_next`
// (its free-list link; other owners may thread their own lists through it
// while the element is taken).
// Threads: Take/GiveBack from any thread, under the pool's lock.
// Owns: its blocks and every element in them.
#include <cstddef>
#include <mutex>
#include <new>

namespace zqm {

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

    // Pops a free element, growing the pool by one block when none is free;
    // nullptr when the block cannot be allocated.
    T* Take() {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_free == nullptr && !Grow()) return nullptr;
        T* item = m_free;
        m_free = static_cast<T*>(item->m_next);
        item->m_next = nullptr;
        --m_freeCount;
        return item;
    }

    void GiveBack(T* item) {
        std::lock_guard<std::mutex> guard(m_lock);
        item->m_next = m_free;
        m_free = item;
        ++m_freeCount;
    }

    std::size_t Total() {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_total;
    }
    std::size_t FreeCount() {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_freeCount;
    }
    std::size_t Blocks() {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_blockCount;
    }

    // Test hook: makes the next growth fail, as when memory runs out.
    void SetGrowthFails(bool fails) {
        std::lock_guard<std::mutex> guard(m_lock);
        m_growthFails = fails;
    }

private:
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

    std::mutex m_lock;
    T* m_free = nullptr;
    Block* m_blocks = nullptr;
    std::size_t m_blockCount = 0;
    std::size_t m_total = 0;
    std::size_t m_freeCount = 0;
    bool m_growthFails = false;
};

}  // namespace zqm
