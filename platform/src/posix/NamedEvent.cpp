/*
 * Implements an event shared between processes as one 32-bit futex word in shared memory that
 * NamedObjectStore maps. Set stores 1 and wakes one sleeper; Wait consumes the signal by swapping
 * 1 back to 0 and sleeps in the kernel while the word is 0. A signal set while nobody waits stays
 * in the word until a Wait or Reset clears it, and several Sets before that count as one.
 */
#include "platform/NamedEvent.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <ctime>

#include "NamedObjectStore.h"

namespace zqm::platform {

namespace {

// The event's state: 0 not signalled, 1 signalled. Process-shared futex word
// (no FUTEX_PRIVATE_FLAG: waiters live in other processes).
std::atomic_ref<std::uint32_t> Word(void* data) {
    return std::atomic_ref<std::uint32_t>(*static_cast<std::uint32_t*>(data));
}

long Futex(void* address, int op, std::uint32_t value, const timespec* timeout) {
    return ::syscall(SYS_futex, address, op, value, timeout, nullptr, 0);
}

std::uint64_t MonotonicMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::uint64_t>(ts.tv_sec) * 1000u +
           static_cast<std::uint64_t>(ts.tv_nsec) / 1000000u;
}

}  // namespace

NamedEvent::NamedEvent() = default;
NamedEvent::~NamedEvent() = default;
NamedEvent::NamedEvent(NamedEvent&&) noexcept = default;
NamedEvent& NamedEvent::operator=(NamedEvent&&) noexcept = default;

OpenResult NamedEvent::CreateOrOpen(const std::string& name) {
    Close();
    auto store = std::make_unique<NamedObjectStore>();
    // A new object is zero-filled, which already means not signalled, so no initialiser is passed.
    const OpenResult result = store->Attach('e', name, sizeof(std::uint32_t), true);
    if (result != OpenResult::Failed) m_store = std::move(store);
    return result;
}

bool NamedEvent::Open(const std::string& name) {
    Close();
    auto store = std::make_unique<NamedObjectStore>();
    if (store->Attach('e', name, 0, false) == OpenResult::Failed) return false;
    // An existing object keeps its creator's size, so one too small to hold the word is refused.
    if (store->Size() < sizeof(std::uint32_t)) return false;
    m_store = std::move(store);
    return true;
}

void NamedEvent::Close() { m_store.reset(); }

bool NamedEvent::IsOpen() const { return m_store != nullptr; }

bool NamedEvent::Set() {
    if (!m_store) return false;
    void* word = m_store->Data();
    Word(word).store(1, std::memory_order_release);
    // The wake must follow the store: a waiter woken earlier would still find 0 and go back to
    // sleep.
    Futex(word, FUTEX_WAKE, 1, nullptr);
    return true;
}

bool NamedEvent::Reset() {
    if (!m_store) return false;
    Word(m_store->Data()).store(0, std::memory_order_release);
    return true;
}

WaitResult NamedEvent::Wait(std::uint32_t timeoutMs) {
    if (!m_store) return WaitResult::Failed;
    void* word = m_store->Data();
    const std::uint64_t start = MonotonicMs();
    for (;;) {
        // A failed exchange overwrites expected with the value it saw, so it is set again each
        // round.
        std::uint32_t expected = 1;
        if (Word(word).compare_exchange_strong(expected, 0, std::memory_order_acq_rel)) {
            return WaitResult::Signalled;
        }
        timespec ts{};
        const timespec* timeout = nullptr;
        if (timeoutMs != kWaitForever) {
            // The remainder is recalculated each round so that early wake-ups do not lengthen the
            // wait. With timeoutMs 2500 and 1000 elapsed, 1500 is left: 1 s and 500000000 ns.
            const std::uint64_t elapsed = MonotonicMs() - start;
            if (elapsed >= timeoutMs) return WaitResult::Timeout;
            const std::uint64_t left = timeoutMs - elapsed;
            ts.tv_sec = static_cast<time_t>(left / 1000);
            ts.tv_nsec = static_cast<long>(left % 1000) * 1000000L;
            timeout = &ts;
        }
        // The kernel sleeps only if the word is still 0. A Set that slips in after the exchange
        // gives EAGAIN, and the next round takes the signal.
        if (Futex(word, FUTEX_WAIT, 0, timeout) != 0 && errno != EAGAIN && errno != EINTR &&
            errno != ETIMEDOUT) {
            return WaitResult::Failed;
        }
    }
}

}  // namespace zqm::platform
