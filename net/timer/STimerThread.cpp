/*
 * Runs a periodic callback on its own thread, with a flag and condition variable that let Stop cut
 * the wait short.
 */
#include "net/timer/STimerThread.h"

#include <chrono>

#include "net/timer/SClock.h"
#include "platform/Time.h"

namespace zqm {

// A derived class must call Stop in its own destructor: by the time this one runs, its OnTick is
// gone.
STimerThread::~STimerThread() { Stop(); }

std::uint32_t STimerThread::Now() const {
    return m_clock != nullptr ? m_clock->Now() : SClock::System().Now();
}

bool STimerThread::Start() {
    if (m_thread.joinable()) return true;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // Cleared so that a stopped timer can be started again.
        m_stop = false;
    }
    m_thread = std::thread([this] { Run(); });
    return true;
}

void STimerThread::Stop() {
    if (!m_thread.joinable()) return;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // Set under the lock, so Run cannot miss it between testing the flag and going to sleep.
        m_stop = true;
    }
    m_stopEvent.notify_all();
    m_thread.join();
}

void STimerThread::Run() {
    std::int64_t wait = 0;
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(m_lock);
            if (m_stopEvent.wait_for(lock, std::chrono::milliseconds(wait),
                                     [this] { return m_stop; })) {
                return;
            }
        }
        // Periods are measured on the real tick count; the injected clock
        // only supplies the "now" the tick works with.
        const std::uint32_t t0 = platform::TickCount();
        OnTick(Now());
        const std::uint32_t t1 = platform::TickCount();
        // With a period of 200, a tick of 30 ms leaves a wait of 170; one of 250 ms gives -50,
        // raised to 0.
        wait = static_cast<std::int64_t>(m_period) - static_cast<std::uint32_t>(t1 - t0);
        if (wait < 0) wait = 0;
    }
}

}  // namespace zqm
