#pragma once
// SClock: the tick count (milliseconds, 32-bit, wrapping) the engine reads
// for connect times, keep-alive arrivals, idle checks and statistics.
// Injectable so that tests can move time by minutes without waiting.
// Threads: Now() may be called from any thread.
#include <atomic>
#include <cstdint>

namespace zqm {

class SClock {
public:
    virtual ~SClock() = default;
    virtual std::uint32_t Now() = 0;
    // The platform tick count.
    static SClock& System();
};

// A clock that stands still until told to move; for tests and tools.
class SManualClock final : public SClock {
public:
    explicit SManualClock(std::uint32_t start = 1000) : m_now(start) {}
    std::uint32_t Now() override { return m_now.load(); }
    void Set(std::uint32_t now) { m_now.store(now); }
    void Advance(std::uint32_t ms) { m_now.fetch_add(ms); }

private:
    std::atomic<std::uint32_t> m_now;
};

}  // namespace zqm
