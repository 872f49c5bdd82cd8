/*
 * Defines the writable table behind the service window, with each row's starting state, start
 * type, names and program path.
 */
#include "agent/catalogue/ServiceWindowRow.h"

namespace zqm {

// The first row starts automatically and the others on demand. The row count is fixed in the
// header, so a new row needs both changed.
ServiceWindowRow g_ServiceWindowRows[kServiceWindowRowCount] = {
    {2, kStartTypeAutomatic, "ZQM_AgentClient", "ZQM_Agent.exe", "Tavrin Agent Client"},
    {2, kStartTypeOnDemand, "zq_userLog", "bin\\zq_userLog.exe", "Tavrin User Log Server"},
    {2, kStartTypeOnDemand, "zq_session", "bin\\zq_session.exe", "Tavrin Session Server"},
    {2, kStartTypeOnDemand, "zq_login", "bin\\zq_login.exe", "Tavrin Login Server"},
    {2, kStartTypeOnDemand, "zq_gameLog", "bin\\zq_gameLog.exe", "Tavrin Game Log Server"},
    {2, kStartTypeOnDemand, "zq_dbAgent", "bin\\zq_dbAgent.exe", "Tavrin DBAgent Server"},
    {2, kStartTypeOnDemand, "zq_game", "bin\\zq_game.exe", "Tavrin Game Server"},
    {2, kStartTypeOnDemand, "zq_gamewar", "bin\\zq_gamewar.exe", "Tavrin GameWar Server"},
};

}  // namespace zqm
