#pragma once
// The encrypted database list "Config/__temp_ServerPatch_DBList.ini": one
// line per server, "server,database,user,encrypted password", the password
// RSA-encrypted and written as reversed hexadecimal text. Something outside
// the patcher places the file before a run; the patcher only reads it.
//
// Threads: the patcher's one thread, while its window opens.
#include <string>

#include "patcher/db/DatabaseTable.h"
#include "patcher/db/DbListKey.h"

namespace zqm {

inline constexpr const char* kDatabaseListFile = "Config/__temp_ServerPatch_DBList.ini";

struct DatabaseListEntry {
    std::string server;
    std::string database;
    std::string user;
    std::string password;
};

// Reads the list under the base folder (or listPath when given) and adds its
// entries to the table. A missing list leaves the table as it is, without a
// message. When the list exists but the key cannot be loaded (keyPath, else
// ZQM_DBLIST_KEY, else the default key file), one line in the window pane
// says so and no entry is added.
void LoadDatabaseList(DatabaseTable& table, const std::string& listPath = {},
                      const std::string& keyPath = {});

// One line of the list: fields end at a comma, CR, LF or the end of the
// line; spaces are removed from every field; fields 1 to 3 must not be empty
// and hold at most 255 characters; field 4 must hold at least 256 characters
// before its spaces are removed. A field longer than 1023 characters is
// refused rather than cut. False when the line is not an entry.
bool ParseDatabaseListLine(const char* line, const DbListKey& key, DatabaseListEntry& entry);

// The password of a ciphertext text (spaces already removed).
std::string DecryptPassword(const std::string& cipherText, const DbListKey& key);

}  // namespace zqm
