/*
 * On each tick, takes a snapshot of every registered agent with statistics attached and passes it
 * to the callback for the agent's side.
 */
#include "net/timer/SStatsTimer.h"

#include "net/session/SAgent.h"
#include "net/session/SSessionFactory.h"

namespace zqm {

void SStatsTimer::OnTick(std::uint32_t now) {
    m_agents.ForEach([this, now](SAgent* a) {
        if (a->m_stats == nullptr) return;
        const SStatsSnapshot snapshot = a->TakeSnapshot(now, Period());
        if (a->m_factory == nullptr) return;
        if (a->Side() == 1) {
            a->m_factory->OutboundStatistics(snapshot);
        } else {
            a->m_factory->AcceptedStatistics(snapshot);
        }
    });
    // Stored after the loop, so NextDue keeps its earlier value while snapshots are taken.
    m_nextDue.store(now + Period());
}

}  // namespace zqm
