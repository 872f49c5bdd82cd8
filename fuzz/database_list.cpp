// The database-list line reader and ReversedHex. Input: one line of the
// list. Every line is read with a fixed fuzzing key (database_list/fuzz.key,
// made for this target and used nowhere else). What must hold: an accepted
// line gives server, database and user of 1 to 255 characters without
// commas, spaces or line ends, and a password of at most 1008 characters
// without a NUL; ReversedHex gives one byte per two characters, and writing
// those bytes back as reversed hexadecimal gives the text again (lowercase,
// other characters as 0, a lone last character dropped).
#include <string>
#include <vector>

#include "fuzz/FuzzCheck.h"
#include "patcher/db/DatabaseList.h"
#include "tools/dblist/DbListMaker.h"

namespace {

const zqm::DbListKey& Key() {
    static zqm::DbListKey key;
    if (!key.IsLoaded()) {
        std::string error;
        ZQM_FUZZ_CHECK(key.LoadFile(ZQM_FUZZ_KEY_FILE, error), "fuzzing key: %s", error.c_str());
    }
    return key;
}

void CheckName(const std::string& field, const char* what) {
    ZQM_FUZZ_CHECK(!field.empty() && field.size() <= 255, "%s of %zu characters", what,
                   field.size());
    ZQM_FUZZ_CHECK(field.find_first_of(std::string(", \r\n\0", 5)) == std::string::npos,
                   "%s \"%s\" holds a separator", what, field.c_str());
}

char HexDigit(char c) {
    if (c >= '0' && c <= '9') return c;
    if (c >= 'a' && c <= 'f') return c;
    if (c >= 'A' && c <= 'F') return static_cast<char>(c - 'A' + 'a');
    return '0';
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string line(reinterpret_cast<const char*>(data), size);
    zqm::DatabaseListEntry entry;
    if (zqm::ParseDatabaseListLine(line.c_str(), Key(), entry)) {
        CheckName(entry.server, "server");
        CheckName(entry.database, "database");
        CheckName(entry.user, "user");
        ZQM_FUZZ_CHECK(entry.password.size() <= zqm::DbListKey::kMaxPassword,
                       "password of %zu characters", entry.password.size());
        ZQM_FUZZ_CHECK(entry.password.find('\0') == std::string::npos, "password holds a NUL");
    }

    const std::vector<std::uint8_t> bytes = zqm::ReversedHex(line);
    ZQM_FUZZ_CHECK(bytes.size() == size / 2, "%zu bytes from %zu characters", bytes.size(), size);
    std::string expected;
    for (std::size_t i = 0; i < size / 2 * 2; ++i) expected.push_back(HexDigit(line[i]));
    ZQM_FUZZ_CHECK(zqm::dblist::ToReversedHex(bytes) == expected,
                   "reversed hexadecimal does not read back");
    return 0;
}
