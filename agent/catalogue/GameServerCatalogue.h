#pragma once
// The seven known game servers, from which a service is filled in when a
// manager adds it by key. Read-only program data; any thread.
namespace zqm {

struct GameServerCatalogueEntry {
    char key[256];
    char displayName[256];
    char description[256];
    char executableFile[256];  // a file name under the working directory's "Bin"
};

constexpr int kGameServerCatalogueCount = 7;

extern const GameServerCatalogueEntry g_GameServerCatalogue[kGameServerCatalogueCount];

// The entry whose key equals the given one exactly, or nullptr.
const GameServerCatalogueEntry* FindCatalogueEntry(const char* key);

}  // namespace zqm
