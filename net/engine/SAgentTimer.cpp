/*
 * Hands each timer tick to SAgentNetwork::AgentTick on the timer's thread.
 */
#include "net/engine/SAgentTimer.h"

#include "net/engine/SAgentNetwork.h"

namespace zqm {

void SAgentTimer::OnTick(std::uint32_t now) { m_network->AgentTick(now); }

}  // namespace zqm
