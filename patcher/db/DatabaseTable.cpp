/*
 * Holds the process's one database table and the functions that fill and search it. Adding finds
 * or creates the group first, then appends the server if it is new and there is room.
 */
#include "patcher/db/DatabaseTable.h"

#include <strings.h>

namespace zqm {

DatabaseTable& TheDatabaseTable() {
    static DatabaseTable table;
    return table;
}

void AddDatabaseEntry(DatabaseTable& table, const char* database, const char* server,
                      const char* user, const char* password) {
    std::vector<DatabaseGroup>& groups = table.Groups();
    DatabaseGroup* group = nullptr;
    for (DatabaseGroup& g : groups) {
        // Locale-aware comparison, like the file's producer expects of names.
        if (strcasecmp(g.name.c_str(), database) == 0) {
            group = &g;
            break;
        }
    }
    if (group == nullptr) {
        if (groups.size() >= DatabaseTable::kMaxGroups) return;
        groups.push_back(DatabaseGroup{database, {}});
        // The pointer is taken after the push, which may have moved the groups.
        group = &groups.back();
    }
    for (const DatabaseServer& s : group->servers)
        if (s.server == server) return;
    if (group->servers.size() >= DatabaseTable::kMaxServers) return;
    group->servers.push_back(DatabaseServer{server, user, password});
}

// The result points into the table, so adding a group or clearing the table can invalidate it.
const DatabaseGroup* FindDatabaseGroup(const DatabaseTable& table, const char* database) {
    for (const DatabaseGroup& g : table.Groups())
        if (g.name == database) return &g;
    return nullptr;
}

}  // namespace zqm
