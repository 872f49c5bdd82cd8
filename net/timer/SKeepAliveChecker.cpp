/*
 * Closes a session whose keep-alive comes too soon or too late after the previous one.
 */
#include "net/timer/SKeepAliveChecker.h"

#include <cstdint>

#include "net/session/SAgent.h"
#include "net/session/SSession.h"

namespace zqm {

void SKeepAliveChecker::OnArrival(SAgent& agent, SSession& session) {
    const std::uint32_t now = agent.Now();
    const std::uint32_t last = session.LastKeepAlive();
    const SAgentSettings& s = agent.m_settings;
    if (s.checkKeepAliveTiming && last != 0) {
        // Subtracted in 32 bits so a tick wrap does no harm, then widened for the signed limits.
        const std::int64_t elapsed = static_cast<std::uint32_t>(now - last);
        if (elapsed < static_cast<std::int64_t>(s.idleCheckInterval) - s.keepAliveTolerance) {
            session.CloseSocket(kCloseEarlyKeepAlive, 0);
        } else if (elapsed > static_cast<std::int64_t>(s.idleCheckInterval) + s.idleGrace) {
            session.CloseSocket(kCloseIdle, 0);
        }
    }
    // Noted even after a close; the next arrival is measured from here.
    session.NoteKeepAlive(now);
}

}  // namespace zqm
