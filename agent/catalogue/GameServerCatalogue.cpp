/*
 * Holds the fixed table of known game servers and looks up a row by its key, so that a caller
 * needs to supply nothing but the key.
 */
#include "agent/catalogue/GameServerCatalogue.h"

#include <cstring>

namespace zqm {

// A missing row would still compile and leave zero-filled fields, whose empty key would match "".
const GameServerCatalogueEntry g_GameServerCatalogue[kGameServerCatalogueCount] = {
    {"zq_session", "Tavrin Session Server", "Tavrin Session Server", "zq_session.exe"},
    {"zq_login", "Tavrin Login Server", "Tavrin Login Server", "zq_login.exe"},
    {"zq_userLog", "Tavrin User Log Server", "Tavrin User Log Server", "zq_userLog.exe"},
    {"zq_game", "Tavrin Game Server", "Tavrin Game Server", "zq_game.exe"},
    {"zq_dbAgent", "Tavrin DBAgent Server", "Tavrin DBAgent Server", "zq_dbAgent.exe"},
    {"zq_gameLog", "Tavrin Game Log Server", "Tavrin Game Log Server", "zq_gameLog.exe"},
    {"zq_gamewar", "Tavrin GameWar Server", "Tavrin GameWar Server", "zq_gamewar.exe"},
};

// The comparison is case-sensitive: "zq_userlog" does not find "zq_userLog". The result points
// into the table and is never to be freed.
const GameServerCatalogueEntry* FindCatalogueEntry(const char* key) {
    if (key == nullptr) return nullptr;
    for (const auto& entry : g_GameServerCatalogue) {
        if (std::strcmp(entry.key, key) == 0) return &entry;
    }
    return nullptr;
}

}  // namespace zqm
