#pragma once
// CriticalSection: a lock that spins a while before it sleeps, as a Windows
// critical section with a spin count does. Locks held for a few
// instructions (pool and queue links) are then taken without a system call
// even when two threads meet at them; a holder that is descheduled makes
// the waiter sleep after the spin instead of burning its time slice.
// Not recursive. Meets the standard Lockable requirements, so it works with
// std::lock_guard and std::unique_lock.
// Threads: any. Owns: nothing beyond the lock.
#include <atomic>
#include <mutex>

namespace zqm::platform {

class CriticalSection {
public:
    static constexpr unsigned kDefaultSpinCount = 4000;

    explicit CriticalSection(unsigned spinCount = kDefaultSpinCount) : m_spinCount(spinCount) {}
    CriticalSection(const CriticalSection&) = delete;
    CriticalSection& operator=(const CriticalSection&) = delete;

    void lock() {
        if (TryEnter()) return;
        for (unsigned i = 0; i < m_spinCount; ++i) {
#if defined(__x86_64__) || defined(__i386__)
            __builtin_ia32_pause();
#endif
            // Read first, so that spinning threads do not fight over the
            // cache line while it is held.
            if (!m_held.load(std::memory_order_relaxed) && TryEnter()) return;
        }
        m_mutex.lock();
        m_held.store(true, std::memory_order_relaxed);
    }

    bool try_lock() { return TryEnter(); }

    void unlock() {
        m_held.store(false, std::memory_order_relaxed);
        m_mutex.unlock();
    }

private:
    bool TryEnter() {
        if (!m_mutex.try_lock()) return false;
        m_held.store(true, std::memory_order_relaxed);
        return true;
    }

    std::mutex m_mutex;
    std::atomic<bool> m_held{false};
    const unsigned m_spinCount;
};

}  // namespace zqm::platform
