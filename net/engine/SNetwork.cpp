/*
 * Builds the global pools ahead of the engine members, and stops timers, dispatcher and workers
 * before those members are destroyed.
 */
#include "net/engine/SNetwork.h"

#include "net/framing/SPools.h"

namespace zqm {

SPoolsAnchor::SPoolsAnchor() { SPools::Instance(); }

SNetwork::~SNetwork() {
    m_filter.Clear();
    m_statsTimer.Stop();
    m_idleTimer.Stop();
    m_flushTimer.Stop();
    m_dispatcher.Stop();
    m_worker.Stop();
}

}  // namespace zqm
