#pragma once
// SAgentTimer: every 10000 ms, the agent tick of SAgentNetwork (changed
// service states, the reconnect pass, the update-in-progress broadcast).
// Threads: its own timer thread. Owns nothing.
#include "net/timer/STimerThread.h"

namespace zqm {

class SAgentNetwork;

class SAgentTimer final : public STimerThread {
public:
    static constexpr std::uint32_t kPeriod = 10000;
    explicit SAgentTimer(SAgentNetwork* network) : STimerThread(kPeriod), m_network(network) {}
    ~SAgentTimer() override { Stop(); }
    void OnTick(std::uint32_t now) override;

private:
    SAgentNetwork* m_network;
};

}  // namespace zqm
