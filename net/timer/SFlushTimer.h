#pragma once
// SFlushTimer: every 200 ms, flush all on every registered SAgent, so that
// frames held back by send coalescing leave within 200 ms.
// Threads: its own timer thread. Owns: the registry (not the agents).
#include "net/session/SAgent.h"
#include "net/timer/SAgentRegistry.h"
#include "net/timer/STimerThread.h"

namespace zqm {

class SFlushTimer final : public STimerThread {
public:
    static constexpr std::uint32_t kPeriod = 200;
    SFlushTimer() : STimerThread(kPeriod) {}
    ~SFlushTimer() override { Stop(); }
    void OnTick(std::uint32_t) override {
        m_agents.ForEach([](SAgent* a) { a->FlushAll(); });
    }
    bool Register(SAgent* agent) { return m_agents.Register(agent); }

private:
    SAgentRegistry m_agents;
};

}  // namespace zqm
