#include "net/listen/SAcceptor.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "common/log/SLog.h"
#include "net/session/SAgent.h"
#include "platform/SocketError.h"
#include "platform/Time.h"

namespace zqm {

SAcceptor::~SAcceptor() {
    // The join has to come first: the thread uses these members, and destroying a joinable
    // std::thread terminates the program. A socket can still be open afterwards, for example from
    // a StartAcception that failed or whose thread was never started.
    Stop();
    const platform::SocketHandle s = m_ListenSocket.exchange(platform::kInvalidSocket);
    if (s != platform::kInvalidSocket) platform::CloseSocket(s);
}

void SAcceptor::Log(const char* text) const {
    if (m_agent != nullptr && m_agent->m_log != nullptr) m_agent->m_log->WriteNumbered(1, 1, text);
}

bool SAcceptor::StartAcception() {
    if (m_accepting.load()) return true;
    // A socket left open by an earlier failed attempt is not reused.
    const platform::SocketHandle old = m_ListenSocket.exchange(platform::kInvalidSocket);
    if (old != platform::kInvalidSocket) platform::CloseSocket(old);
    const platform::SocketHandle s = platform::CreateTcpSocket();
    if (s == platform::kInvalidSocket) {
        Log("SAcceptor::StartAcception:m_ListenSocket.Create");
        return false;
    }
    // Stored before the steps that can fail, so after a failed Bind or Listen the socket stays
    // here until the next attempt or the destructor closes it.
    m_ListenSocket.store(s);
    platform::SetReuseAddress(s, 1);
    if (m_agent != nullptr) m_agent->ApplySocketOptions(s);
    if (platform::Bind(s, platform::MakeAddress(m_bindAddress, m_port)) != 0) {
        Log("SAcceptor::StartAcception:m_ListenSocket.Bind");
        return false;
    }
    if (platform::Listen(s, platform::MaxListenBacklog()) != 0) {
        Log("SAcceptor::StartAcception():m_ListenSocket.Listen");
        return false;
    }
    {
        // Set only once the socket listens, since this flag is what releases the loop to call
        // Accept. Changing it under the lock keeps the wait in Run from missing the notification.
        std::lock_guard<std::mutex> guard(m_eventLock);
        m_acceptingEvent = true;
    }
    m_eventChanged.notify_all();
    m_accepting.store(true);
    return true;
}

void SAcceptor::StopAccepting() {
    if (!m_accepting.load()) return;
    {
        std::lock_guard<std::mutex> guard(m_eventLock);
        m_acceptingEvent = false;
    }
    m_eventChanged.notify_all();  // ends a pause after a failed accept
    const platform::SocketHandle s = m_ListenSocket.load();
    // If the close fails the handle is kept, and the next StartAcception or the destructor tries
    // again.
    if (platform::CloseSocket(s) == 0) m_ListenSocket.store(platform::kInvalidSocket);
    m_accepting.store(false);
}

std::uint16_t SAcceptor::BoundPort() const {
    platform::SocketAddressV4 local;
    if (platform::GetSockName(m_ListenSocket.load(), &local) != 0) return 0;
    return platform::PortOf(local);
}

bool SAcceptor::Start() {
    if (m_thread.joinable()) return true;
    {
        std::lock_guard<std::mutex> guard(m_eventLock);
        // A flag left set by an earlier Stop would make the new thread return at once.
        m_stopEvent = false;
    }
    m_thread = std::thread([this] { Run(); });
    return true;
}

void SAcceptor::Stop() {
    if (!m_thread.joinable()) return;
    {
        std::lock_guard<std::mutex> guard(m_eventLock);
        m_stopEvent = true;
    }
    m_eventChanged.notify_all();
    StopAccepting();  // wakes a blocked accept
    m_thread.join();
}

namespace {
// An accept failure other than the two expected ones (above all, no file
// descriptor left) lasts while its cause does: retrying at once would only
// spin and fill the log. The loop waits before the next try, twice as long
// each time up to the maximum, and logs the error when it starts and then
// at most once per interval with the number of failures since.
constexpr std::uint32_t kFirstBackOffMs = 10;
// The pauses run 10, 20, 40, 80, 160, 320 and then 500 ms, since 640 is cut to this maximum.
constexpr std::uint32_t kMaxBackOffMs = 500;
constexpr std::uint32_t kFailureLogIntervalMs = 10000;
}  // namespace

void SAcceptor::LogRepeatedFailures(std::uint32_t error, std::uint32_t count) const {
    if (count == 0 || m_agent == nullptr || m_agent->m_log == nullptr) return;
    char text[128];
    std::snprintf(text, sizeof text, "SAcceptor::Run():m_ListenSocket.Accept_%d repeated %u times",
                  static_cast<int>(error), count);
    Log(text);
}

void SAcceptor::Run() {
    std::uint32_t backOff = 0;  // ms; 0 while accepts succeed
    std::uint32_t lastError = 0;
    std::uint32_t unreported = 0;  // failures since the last line about them
    std::uint32_t lastReport = 0;
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(m_eventLock);
            m_eventChanged.wait(lock, [this] { return m_stopEvent || m_acceptingEvent; });
            if (m_stopEvent) return;
        }
        for (;;) {
            {
                std::lock_guard<std::mutex> guard(m_eventLock);
                if (m_stopEvent || !m_acceptingEvent) break;
            }
            const platform::SocketHandle s = platform::Accept(m_ListenSocket.load(), nullptr);
            if (s != platform::kInvalidSocket) {
                LogRepeatedFailures(lastError, unreported);
                unreported = 0;
                backOff = 0;
                m_agent->OnAccept(s, m_factoryArgument, nullptr);
                continue;
            }
            const std::uint32_t error = platform::LastSocketError();
            if (error == platform::winerr::kWsaEintr) break;
            if (error == platform::winerr::kWsaEnotsock) continue;
            const std::uint32_t now = platform::TickCount();
            if (backOff == 0 || error != lastError) {
                LogRepeatedFailures(lastError, unreported);
                unreported = 0;
                lastReport = now;
                if (m_agent != nullptr && m_agent->m_log != nullptr) {
                    m_agent->m_log->WriteFormatted(
                        1, 1, "SAcceptor::Run():m_ListenSocket.Accept_%d", static_cast<int>(error));
                }
            } else {
                ++unreported;
                if (now - lastReport >= kFailureLogIntervalMs) {
                    LogRepeatedFailures(error, unreported);
                    unreported = 0;
                    lastReport = now;
                }
            }
            lastError = error;
            backOff = backOff == 0 ? kFirstBackOffMs : std::min(2 * backOff, kMaxBackOffMs);
            std::unique_lock<std::mutex> lock(m_eventLock);
            m_eventChanged.wait_for(lock, std::chrono::milliseconds(backOff),
                                    [this] { return m_stopEvent || !m_acceptingEvent; });
        }
    }
}

}  // namespace zqm
