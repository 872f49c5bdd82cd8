#pragma once
// SStatsTimer: the statistics collector. Every 300000 ms it closes the
// period of every registered SAgent that has it attached, hands the
// snapshot to the agent's factory, then notes when its next tick is due
// (the counting uses that time for the connection-time sums).
// Threads: its own timer thread; NextDue from any thread.
// Owns: the registry (not the agents).
#include <atomic>

#include "net/timer/SAgentRegistry.h"
#include "net/timer/STimerThread.h"

namespace zqm {

class SStatsTimer final : public STimerThread {
public:
    static constexpr std::uint32_t kPeriod = 300000;
    SStatsTimer() : STimerThread(kPeriod) {}
    ~SStatsTimer() override { Stop(); }
    void OnTick(std::uint32_t now) override;
    bool Register(SAgent* agent) { return m_agents.Register(agent); }
    std::uint32_t NextDue() const { return m_nextDue.load(); }
    void SetNextDue(std::uint32_t due) { m_nextDue.store(due); }

private:
    SAgentRegistry m_agents;
    std::atomic<std::uint32_t> m_nextDue{0};
};

}  // namespace zqm
