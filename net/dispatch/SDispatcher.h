#pragma once
// SDispatcher: the thread that runs every application callback of the
// engine's connections (the factory's Connected, their packets, send
// notifications and ends) in the order they were posted. It takes posted events only, never
// socket I/O. With dispatch coalescing, at most one dispatch event per
// connection is waiting; the handler drains all packets counted so far.
//
// Threads: Post* from workers and application threads; Run on the
// dispatcher thread(s). Owns: its completion port and threads.
#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "platform/CompletionPort.h"

namespace zqm {

class SLog;
class SSession;

class SDispatcher {
public:
    SDispatcher() = default;
    ~SDispatcher();
    SDispatcher(const SDispatcher&) = delete;
    SDispatcher& operator=(const SDispatcher&) = delete;

    // spinWaitMicros: see CompletionPort::SetSpinWait (0: never spins).
    bool Start(int threads, std::uint32_t spinWaitMicros = 0);
    void Stop();
    bool CreatePort() { return m_iocp.Create(); }
    void ClosePort() { m_iocp.Close(); }

    // count packets were appended to the connection's receive queue.
    void PostDispatch(SSession* session, std::uint32_t count = 1);
    void PostSendNotify(SSession* session);
    // The factory's Connected callback for a newly accepted connection.
    void PostConnected(SSession* session);
    // Never fails for want of a context: the session's own end event is
    // posted (see SSession::m_endEvent).
    void PostDisconnect(SSession* session);
    void Run();
    // True on a dispatcher thread that has more events waiting behind the
    // one it is handling (false on any other thread).
    static bool CallerHasMoreWaiting();
    // True on a thread of this dispatcher, or of any dispatcher (each thread
    // records its dispatcher when it starts; see ThreadCheck.h).
    bool IsDispatcherThread() const;
    static bool OnDispatcherThread();
    // From Start until Stop has waited for the threads.
    bool Running() const { return m_running.load(std::memory_order_acquire); }

    platform::CompletionPort m_iocp;
    SLog* m_log = nullptr;

private:
    // Posts an event that holds the session until it has been handled.
    void PostHeld(SSession* session, std::uint32_t operation);

    std::vector<std::thread> m_threads;
    bool m_started = false;
    std::atomic<bool> m_running{false};
};

}  // namespace zqm
