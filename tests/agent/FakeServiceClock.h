#pragma once
// A clock for the service control operations that advances only when they
// wait: one millisecond for every give-up of the time slice, the full time
// for every sleep. The one-second spins then take as many rounds as on a
// real machine but no real second. Starts just below the 32-bit wrap.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "agent/control/ServiceControlClock.h"

namespace zqm::testing {

class FakeServiceClock final : public ServiceControlClock {
public:
    std::uint32_t TickCount() override { return m_now.load(); }
    void Sleep(std::uint32_t milliseconds) override {
        m_now += milliseconds == 0 ? 1 : milliseconds;
        std::lock_guard<std::mutex> lock(m_mutex);
        if (milliseconds != 0) {
            m_sleeps.push_back(milliseconds);
        }
        ++m_calls;
        std::this_thread::yield();
    }
    std::uint32_t Elapsed() const { return m_now.load() - kStart; }
    std::vector<std::uint32_t> Sleeps() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_sleeps;
    }
    int Calls() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_calls;
    }
    void Reset() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_now = kStart;
        m_sleeps.clear();
        m_calls = 0;
    }

    static constexpr std::uint32_t kStart = 0xFFFFFE00u;

private:
    std::atomic<std::uint32_t> m_now{kStart};
    std::mutex m_mutex;
    std::vector<std::uint32_t> m_sleeps;
    int m_calls = 0;
};

}  // namespace zqm::testing
