#pragma once
// SAgentRegistry: the fixed registry (up to 256 SAgent objects) the engine
// timers keep. It only grows.
// Threads: Register before the timer starts or from any thread; ForEach on
// the timer thread.
#include <cstdint>
#include <mutex>

namespace zqm {

class SAgent;

class SAgentRegistry {
public:
    static constexpr int kMax = 256;

    // An agent already registered stays once (an engine started again
    // after a stop registers its agents again).
    bool Register(SAgent* agent) {
        std::lock_guard<std::mutex> guard(m_lock);
        for (int i = 0; i < m_count; ++i) {
            if (m_agents[i] == agent) return true;
        }
        if (m_count >= kMax) return false;
        m_agents[m_count++] = agent;
        return true;
    }
    template <class F>
    void ForEach(F&& f) {
        int n;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            n = m_count;
        }
        for (int i = 0; i < n; ++i) f(m_agents[i]);
    }

private:
    std::mutex m_lock;
    int m_count = 0;
    SAgent* m_agents[kMax] = {};
};

}  // namespace zqm
