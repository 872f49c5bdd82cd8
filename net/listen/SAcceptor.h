#pragma once
// SAcceptor: the listener. StartAcception opens m_ListenSocket; the accept
// loop (Run, on the acceptor's own thread) hands every accepted socket to
// its SAgent's OnAccept. Stop accepting closes the socket and sends the loop
// back to waiting; the stop event ends the thread. An accept that keeps
// failing (no file descriptor left) is retried after a growing pause, and
// logged once with a count per interval, not once per try.
// Threads: StartAcception/StopAccepting/Start/Stop on the owner's thread;
// Run on the acceptor thread. Owns: m_ListenSocket and its thread.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "platform/Socket.h"

namespace zqm {

class SAgent;

class SAcceptor {
public:
    SAcceptor() = default;
    ~SAcceptor();
    SAcceptor(const SAcceptor&) = delete;
    SAcceptor& operator=(const SAcceptor&) = delete;

    bool StartAcception();
    void StopAccepting();
    bool IsAccepting() const { return m_accepting.load(); }
    // Starts the thread that runs the accept loop.
    bool Start();
    // Signals the stop event, wakes the loop and waits for the thread.
    void Stop();
    void Run();
    // The port actually bound (useful with port 0).
    std::uint16_t BoundPort() const;

    std::atomic<platform::SocketHandle> m_ListenSocket{platform::kInvalidSocket};
    std::uint16_t m_port = 0;
    // Local address to bind (network order); any address when 0.
    std::uint32_t m_bindAddress = 0;
    std::uint32_t m_factoryArgument = 0;
    SAgent* m_agent = nullptr;

private:
    void Log(const char* text) const;
    // The line for accept failures that were not logged one by one.
    void LogRepeatedFailures(std::uint32_t error, std::uint32_t count) const;

    std::atomic<bool> m_accepting{false};
    std::mutex m_eventLock;
    std::condition_variable m_eventChanged;
    bool m_stopEvent = false;
    bool m_acceptingEvent = false;
    std::thread m_thread;
};

}  // namespace zqm
