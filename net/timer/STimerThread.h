#pragma once
// STimerThread: a thread that calls OnTick at a fixed period. The first tick
// happens at once; later ticks start one period after the start of the
// previous one, or at once when a tick overran its period. The stop event
// ends it between ticks.
// Threads: Start/Stop on the owner's thread; OnTick on the timer thread.
// Owns: its thread and stop event.
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace zqm {

class SClock;

class STimerThread {
public:
    explicit STimerThread(std::uint32_t periodMs) : m_period(periodMs) {}
    virtual ~STimerThread();
    STimerThread(const STimerThread&) = delete;
    STimerThread& operator=(const STimerThread&) = delete;

    bool Start();
    // Signals the stop event and waits for the thread.
    void Stop();
    bool IsStarted() const { return m_thread.joinable(); }
    std::uint32_t Period() const { return m_period; }

    virtual void OnTick(std::uint32_t now) = 0;
    void Run();

    // Clock for the tick counts handed to OnTick (system clock when null).
    SClock* m_clock = nullptr;

protected:
    std::uint32_t Now() const;

private:
    const std::uint32_t m_period;
    std::mutex m_lock;
    std::condition_variable m_stopEvent;
    bool m_stop = false;
    std::thread m_thread;
};

}  // namespace zqm
