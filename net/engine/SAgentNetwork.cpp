#include "net/engine/SAgentNetwork.h"

#include <cstring>

#include "net/engine/SEngine.h"

namespace zqm {

// The fallback keeps m_manager non-null; it is dereferenced without a check.
SAgentNetwork::SAgentNetwork(std::unique_ptr<SSessionManager> manager)
    : m_manager(manager != nullptr ? std::move(manager) : std::make_unique<SSessionManager>()) {
    m_acceptor.m_agent = &m_accepted;
}

// Must run here, while the agents and the session manager still exist: the base destructor stops
// the threads only after these members are gone. It can wait up to the default 10000 ms.
SAgentNetwork::~SAgentNetwork() { StopEngine(*this); }

void SAgentNetwork::CloseAllSessions() { m_accepted.CloseAll(); }
bool SAgentNetwork::IsAccepting() { return m_acceptor.IsAccepting(); }
bool SAgentNetwork::StartAccepting() { return m_acceptor.StartAcception(); }
void SAgentNetwork::StopAccepting() { m_acceptor.StopAccepting(); }
int SAgentNetwork::GetSessionCount() { return static_cast<int>(m_accepted.SessionCount()); }
int SAgentNetwork::GetMaxSessions() { return static_cast<int>(m_accepted.m_settings.maxSessions); }
void SAgentNetwork::SetMaxSessions(int n) {
    m_accepted.m_settings.maxSessions = static_cast<std::uint32_t>(n);
}

platform::SocketHandle SAgentNetwork::OutboundSocket(bool noDelay) {
    const platform::SocketHandle s = platform::CreateTcpSocket();
    if (s == platform::kInvalidSocket) return s;
    // A connection that has no agent yet gets the engine defaults.
    platform::SetReceiveBuffer(s, 65536);
    platform::SetSendBuffer(s, 65536);
    platform::SetDontLinger(s, 0);
    platform::SetNoDelay(s, noDelay ? 1 : 0);
    return s;
}

SManagedSession* SAgentNetwork::Connect(const char* host, std::uint16_t port, bool noDelay) {
    if (host == nullptr || std::strlen(host) < kMinHostName) return nullptr;
    std::uint32_t address = 0;
    if (!platform::ResolveIPv4(host, &address)) return nullptr;
    const platform::SocketAddressV4 remote = platform::MakeAddress(address, port);
    {
        const platform::SocketHandle probe = platform::CreateTcpSocket();
        if (probe == platform::kInvalidSocket) return nullptr;
        platform::SetNonBlocking(probe, true);
        platform::Connect(probe, remote);
        const int writable = platform::WaitWritable(probe, 1000);
        platform::CloseSocket(probe);
        if (writable != 1) return nullptr;
    }
    auto* session = static_cast<SManagedSession*>(m_manager->Allocate(0));
    if (session == nullptr) return nullptr;
    if (!platform::ResolveIPv4(host, &address)) {
        m_manager->Free(session);
        return nullptr;
    }
    const platform::SocketHandle s = OutboundSocket(noDelay);
    if (s == platform::kInvalidSocket ||
        platform::Connect(s, platform::MakeAddress(address, port)) != 0) {
        if (s != platform::kInvalidSocket) platform::CloseSocket(s);
        m_manager->Free(session);
        return nullptr;
    }
    session->TakeSocket(s);
    // Listed before its receive chain starts, so that a connection ending at
    // once is always taken off the live list again.
    session->m_kind = kKindOutbound;
    session->m_port = port;
    session->m_autoReconnect = 0;
    std::memset(session->m_hostName, 0, sizeof session->m_hostName);
    std::strncpy(session->m_hostName, host, sizeof session->m_hostName - 1);
    m_manager->AppendLive(session);
    if (!m_outbound.Register(session, s)) {
        m_manager->RemoveLive(session);
        session->ResetEngineState();
        m_manager->Free(session);
        return nullptr;
    }
    // Register's hold for this caller. When it is the last one, the peer
    // ended the connection while it was set up: it has now gone its usual
    // way (logged, unlisted, handed back) and must not be handed out.
    if (session->ReleaseHold()) return nullptr;
    return session;
}

void SAgentNetwork::Broadcast(const void* payload, std::uint32_t n) {
    m_manager->Broadcast(payload, n);
}

void SAgentNetwork::ReconnectPass() {
    m_manager->ForEachReconnect([this](SManagedSession* s) {
        if (m_reconnectStop.load()) return;
        if (std::strlen(s->m_hostName) < kMinHostName) return;
        std::uint32_t address = 0;
        if (!platform::ResolveIPv4(s->m_hostName, &address)) address = 0;
        if (address == 0) return;
        const platform::SocketHandle sock = platform::CreateTcpSocket();
        if (sock == platform::kInvalidSocket) return;
        m_outbound.ApplySocketOptions(sock);
        platform::SetNonBlocking(sock, true);
        platform::Connect(sock, platform::MakeAddress(address, s->m_port));
        if (platform::WaitWritable(sock, 100) != 1) {
            platform::CloseSocket(sock);
            return;
        }
        platform::SetNonBlocking(sock, false);
        m_manager->RemoveReconnect(s);
        s->TakeSocket(sock);
        m_manager->AppendLive(s);
        if (!m_outbound.Register(s, sock)) {
            m_manager->RemoveLive(s);
            s->ResetEngineState();
            m_manager->Free(s);
            return;
        }
        s->ReleaseHold();  // Register's hold for this caller
    });
}

void SAgentNetwork::AgentTick(std::uint32_t) {
    ReportServiceStates();
    ReconnectPass();
    const std::uint32_t inProgress = UpdateInProgress() ? 1 : 0;
    // Flags 0, 1, 1, 0 over four ticks give two broadcasts, since the stored flag starts at 0.
    if (inProgress != m_lastUpdateFlag) {
        m_lastUpdateFlag = inProgress;
        unsigned char payload[3];
        // The message type in host byte order, then the flag: 03 04 01 on a little-endian machine
        // when an update begins.
        std::memcpy(payload, &kUpdateStateMessage, 2);
        payload[2] = static_cast<unsigned char>(inProgress);
        Broadcast(payload, 3);
    }
}

}  // namespace zqm
