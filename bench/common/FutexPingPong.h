#pragma once
// The raw cross-process round trip the benchmarks measure their peers
// against: two futex words in shared memory behaving as auto-reset events.
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>

namespace zqm::bench {

struct PingPong {
    std::uint32_t ping;
    std::uint32_t pong;
};

inline void Signal(std::uint32_t* word) {
    std::atomic_ref<std::uint32_t>(*word).store(1, std::memory_order_release);
    ::syscall(SYS_futex, word, FUTEX_WAKE, 1, nullptr, nullptr, 0);
}

inline void Take(std::uint32_t* word) {
    for (;;) {
        std::uint32_t expected = 1;
        if (std::atomic_ref<std::uint32_t>(*word).compare_exchange_strong(
                expected, 0, std::memory_order_acq_rel)) {
            return;
        }
        ::syscall(SYS_futex, word, FUTEX_WAIT, 0, nullptr, nullptr, 0);
    }
}

}  // namespace zqm::bench
