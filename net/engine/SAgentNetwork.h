#pragma once
// SAgentNetwork: the agent's one network service object: the engine plus
// the SAgent of accepted connections (side 0) and of outbound connections
// (side 1), the listener, the session manager, the agent timer and the
// engine log. Connect and Broadcast are the application's entry points;
// the agent timer runs AgentTick.
//
// Threads: Connect blocks the caller (up to 1 s probe plus the connect);
// Broadcast from any thread; AgentTick and ReconnectPass on the agent
// timer thread. Owns: all members, and through the session manager every
// connection.
#include <atomic>
#include <cstdint>
#include <memory>

#include "common/log/SLog.h"
#include "net/engine/SAgentTimer.h"
#include "net/engine/SNetwork.h"
#include "net/listen/SAcceptor.h"
#include "net/listen/SSessionManager.h"
#include "net/session/SAgent.h"
#include "net/timer/SKeepAliveChecker.h"

namespace zqm {

inline constexpr std::uint16_t kUpdateStateMessage = 0x403;
inline constexpr std::size_t kMinHostName = 7;

class SAgentNetwork : public SNetwork {
public:
    explicit SAgentNetwork(std::unique_ptr<SSessionManager> manager = nullptr);
    ~SAgentNetwork() override;

    void CloseAllSessions() override;
    bool IsAccepting() override;
    bool StartAccepting() override;
    void StopAccepting() override;
    int GetSessionCount() override;
    int GetMaxSessions() override;
    void SetMaxSessions(int n) override;

    // Connects to host:port (host at least 7 characters) after a 1-second
    // probe; the new outbound connection, or nullptr. noDelay turns
    // TCP_NODELAY on for it, set on the socket before the connection is
    // registered: afterwards its end may close the descriptor at any time,
    // and the number may already name another one.
    SManagedSession* Connect(const char* host, std::uint16_t port, bool noDelay = false);
    void Broadcast(const void* payload, std::uint32_t n);
    void ReconnectPass();
    void AgentTick(std::uint32_t now);

    // Application hooks of the agent tick.
    virtual void ReportServiceStates() {}
    virtual bool UpdateInProgress() { return false; }

    SSessionManager& Sessions() { return *m_manager; }

    SAgent m_accepted{0};
    SAgent m_outbound{1};
    SAcceptor m_acceptor;
    SKeepAliveChecker m_keepAliveChecker;
    SLog m_engineLog;
    SAgentTimer m_agentTimer{this};
    std::uint32_t m_lastUpdateFlag = 0;
    std::atomic<bool> m_reconnectStop{false};
    // Set by StartEngine, cleared by the first StopEngine (see SEngine.h).
    std::atomic<bool> m_engineRunning{false};

private:
    // Creates a socket for an outbound connection with the engine's default
    // options (no agent's options apply yet), no-delay as asked.
    static platform::SocketHandle OutboundSocket(bool noDelay);

    std::unique_ptr<SSessionManager> m_manager;
};

}  // namespace zqm
