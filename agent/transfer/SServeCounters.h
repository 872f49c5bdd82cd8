#pragma once
// SServeCounters: what the serving sides of one program have served, for
// progress displays: files sent whole, files refused or cut short, file
// bytes sent, listings answered. Shared by every session that serves.
// Threads: any; every counter is atomic. Owns nothing.
#include <atomic>
#include <cstdint>

namespace zqm {

struct SServeCounters {
    std::atomic<std::uint64_t> filesServed{0};
    std::atomic<std::uint64_t> filesFailed{0};
    std::atomic<std::uint64_t> bytesServed{0};
    std::atomic<std::uint64_t> listings{0};
};

}  // namespace zqm
