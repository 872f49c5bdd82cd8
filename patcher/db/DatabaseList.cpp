#include "patcher/db/DatabaseList.h"

#include <string.h>

#include <cstdio>
#include <cstring>

#include "patcher/base/BaseFolder.h"
#include "patcher/log/PatchLog.h"
#include "platform/Path.h"
#include "platform/SecureMemory.h"

namespace zqm {

namespace {

constexpr std::size_t kMaxLine = 4095;
constexpr std::size_t kMinLine = 256;
constexpr std::size_t kMaxField = 1023;
constexpr std::size_t kMaxNameField = 255;
constexpr std::size_t kMinCipherText = 256;

bool IsFieldEnd(char c) { return c == ',' || c == '\r' || c == '\n' || c == '\0'; }

// Takes the field at the cursor. False when there is none (the line ended
// before it). raw counts the characters before the spaces are removed.
bool TakeField(const char*& cursor, std::string& field, std::size_t& raw) {
    // For "srv 1,db" the first call gives "srv1" with a raw count of 5, the second gives "db" and
    // sets the cursor to null, and the third fails here. After a trailing comma the next field
    // exists but is empty.
    if (cursor == nullptr) return false;
    const char* start = cursor;
    const char* end = start;
    while (!IsFieldEnd(*end)) ++end;
    raw = static_cast<std::size_t>(end - start);
    field.clear();
    for (const char* c = start; c != end; ++c)
        if (*c != ' ') field += *c;
    // Only a comma lets another field follow.
    cursor = (*end == ',') ? end + 1 : nullptr;
    return true;
}

}  // namespace

std::string DecryptPassword(const std::string& cipherText, const DbListKey& key) {
    return key.DecryptPassword(cipherText);
}

bool ParseDatabaseListLine(const char* line, const DbListKey& key, DatabaseListEntry& entry) {
    const char* cursor = line;
    std::string* names[3] = {&entry.server, &entry.database, &entry.user};
    std::size_t raw = 0;
    for (std::string* field : names) {
        if (!TakeField(cursor, *field, raw)) return false;
        // The two limits measure different things: 300 characters of which 60 are spaces pass,
        // because 240 remain. On a refusal the entry may already hold some fields of this line.
        if (raw > kMaxField || field->empty() || field->size() > kMaxNameField) return false;
    }
    std::string cipherText;
    if (!TakeField(cursor, cipherText, raw)) return false;
    if (raw < kMinCipherText || raw > kMaxField || cipherText.empty()) return false;
    entry.password = DecryptPassword(cipherText, key);
    return true;
}

void LoadDatabaseList(DatabaseTable& table, const std::string& listPath,
                      const std::string& keyPath) {
    const std::string path = listPath.empty() ? BasePath(kDatabaseListFile) : listPath;
    // The file system may spell "Config" or the file name in another case
    // than the list's name is written.
    std::FILE* file = std::fopen(platform::ResolvePath(path).c_str(), "r");
    if (file == nullptr) return;

    DbListKey key;
    std::string error;
    const std::string keyFile = DbListKey::ResolvePath(keyPath);
    if (!key.LoadFile(keyFile, error)) {
        LogPane("LoadDatabaseList::no database servers loaded from %s: %s", path.c_str(),
                error.c_str());
        std::fclose(file);
        return;
    }

    char line[kMaxLine + 1];
    DatabaseListEntry entry;
    while (std::fgets(line, sizeof(line), file) != nullptr) {
        if (std::strlen(line) < kMinLine) continue;
        if (ParseDatabaseListLine(line, key, entry))
            AddDatabaseEntry(table, entry.database.c_str(), entry.server.c_str(),
                             entry.user.c_str(), entry.password.c_str());
    }
    platform::WipeMemory(line, sizeof(line));
    std::fclose(file);
}

}  // namespace zqm
