#include "net/listen/SAcceptor.h"

#include "common/log/SLog.h"
#include "net/session/SAgent.h"
#include "platform/SocketError.h"

namespace zqm {

SAcceptor::~SAcceptor() {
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
    const platform::SocketHandle s = m_ListenSocket.load();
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

void SAcceptor::Run() {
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
                m_agent->OnAccept(s, m_factoryArgument, nullptr);
                continue;
            }
            const std::uint32_t error = platform::LastSocketError();
            if (error == platform::winerr::kWsaEintr) break;
            if (error == platform::winerr::kWsaEnotsock) continue;
            if (m_agent != nullptr && m_agent->m_log != nullptr) {
                m_agent->m_log->WriteFormatted(1, 1, "SAcceptor::Run():m_ListenSocket.Accept_%d",
                                               static_cast<int>(error));
            }
        }
    }
}

}  // namespace zqm
