#pragma once
// SpinRule: whether a thread that finds nothing to take looks again without
// sleeping first, and for how long.
//
// A wait spins for up to Limit() only while the waits before it ended that
// soon with work coming one thing at a time; a longer wait, a time-out or a
// batch makes the next wait sleep at once.
//
// The completion port keeps two: one for the threads waiting at its queue,
// one for the thread polling its epoll. Threads: none of its own; the owner
// guards it (the port's queue lock, or the polling turn). Owns nothing.
#include <chrono>

namespace zqm::platform::detail {

class SpinRule {
public:
    using Clock = std::chrono::steady_clock;

    void SetLimit(std::chrono::microseconds limit) { m_limit = limit; }
    std::chrono::microseconds Limit() const { return m_limit; }
    // False when the port is set never to spin.
    bool Enabled() const { return m_limit.count() > 0; }
    // Whether the wait about to begin spins before it sleeps.
    bool SpinsNext() const { return m_spinNext; }
    // When a spin that begins at `start` gives up.
    Clock::time_point SpinEnd(Clock::time_point start) const { return start + m_limit; }

    // The wait that began at `start` ended at `end` with work; `batch`: the
    // work came several things at once (taken together if the next waits
    // sleep, and in larger reads).
    void Ended(Clock::time_point start, Clock::time_point end, bool batch) {
        m_spinNext = !batch && end - start < m_limit;
    }
    // The wait ended with nothing: the port is quiet, and a quiet port costs
    // no CPU.
    void TimedOut() { m_spinNext = false; }

private:
    std::chrono::microseconds m_limit{0};
    bool m_spinNext = true;
};

}  // namespace zqm::platform::detail
