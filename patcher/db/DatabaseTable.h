#pragma once
// The database table: for every database name, the servers on which that
// database is patched, each with its credentials. Filled from the encrypted
// database list when the patcher's window opens; read by the SQL steps.
//
// Threads: the patcher's one thread.
// Owns: the texts of its entries (passwords in the clear, in memory only).
#include <cstddef>
#include <string>
#include <vector>

namespace zqm {

struct DatabaseServer {
    std::string server;
    std::string user;
    std::string password;
};

struct DatabaseGroup {
    std::string name;
    std::vector<DatabaseServer> servers;
};

class DatabaseTable {
public:
    static constexpr std::size_t kMaxGroups = 64;
    static constexpr std::size_t kMaxServers = 512;

    DatabaseTable() = default;
    DatabaseTable(const DatabaseTable&) = delete;
    DatabaseTable& operator=(const DatabaseTable&) = delete;

    const std::vector<DatabaseGroup>& Groups() const { return m_groups; }
    std::vector<DatabaseGroup>& Groups() { return m_groups; }
    void Clear() { m_groups.clear(); }

private:
    std::vector<DatabaseGroup> m_groups;
};

// The process's table (part of the patcher's configuration).
DatabaseTable& TheDatabaseTable();

// Adds a server to the group of the database, found regardless of case (the
// first spelling names the group). A server already in the group (same text,
// case-sensitive), a 513th server or a 65th group is dropped silently.
void AddDatabaseEntry(DatabaseTable& table, const char* database, const char* server,
                      const char* user, const char* password);

// The first group whose name equals the name exactly (case-sensitive), or
// nullptr.
const DatabaseGroup* FindDatabaseGroup(const DatabaseTable& table, const char* database);

}  // namespace zqm
