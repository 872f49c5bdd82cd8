#pragma once
// SIdleTimer: every 300000 ms, the idle tick (idle and keep-alive closes,
// keep-alive sends) on every registered SAgent.
// Threads: its own timer thread. Owns: the registry (not the agents).
#include "net/session/SAgent.h"
#include "net/timer/SAgentRegistry.h"
#include "net/timer/STimerThread.h"

namespace zqm {

class SIdleTimer final : public STimerThread {
public:
    static constexpr std::uint32_t kPeriod = 300000;
    SIdleTimer() : STimerThread(kPeriod) {}
    ~SIdleTimer() override { Stop(); }
    void OnTick(std::uint32_t now) override {
        m_agents.ForEach([now](SAgent* a) { a->IdleTick(now); });
    }
    bool Register(SAgent* agent) { return m_agents.Register(agent); }

private:
    SAgentRegistry m_agents;
};

}  // namespace zqm
