#pragma once
// SKeepAliveChecker: attached to an SAgent, it makes every arriving
// NET_KEEPALIVE frame run the arrival check (too early: reason 10; too
// late: reason 8) and records the arrival time.
// Threads: the worker that delivered the frame. Owns nothing.
namespace zqm {

class SAgent;
class SSession;

class SKeepAliveChecker {
public:
    virtual ~SKeepAliveChecker() = default;
    virtual void OnArrival(SAgent& agent, SSession& session);
};

}  // namespace zqm
