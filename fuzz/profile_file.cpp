// The profile-file reader behind the extension's settings ("Tv.ini"): the
// whole settings read and the lookups beneath it. What must hold: a value is
// one line, trimmed; a key is either found (for text and number alike) or
// gives the caller's default; and a text file reads the same plain, with a
// UTF-8 byte-order mark, and as UTF-16 with its byte-order mark.
#include <string>
#include <vector>

#include "common/text/ProfileFile.h"
#include "extension/settings/ExtensionSettings.h"
#include "fuzz/FuzzCheck.h"

namespace {

struct Lookup {
    const char* section;
    const char* key;
};
constexpr Lookup kLookups[] = {{"XSE_Mgr", "load"},
                               {"ShareKills", "load"},
                               {"Naked", "load"},
                               {"ChatFilter", "load"},
                               {"TradeChannel", "load"},
                               {"namecolor", "Enable"},
                               {"namecolor", "ConnectionString"},
                               {"", ""},
                               {"Agent", "Port"}};

bool SameSettings(const zqm::ExtensionSettings& a, const zqm::ExtensionSettings& b) {
    return a.fileFound == b.fileFound && a.chatHook == b.chatHook && a.shareKills == b.shareKills &&
           a.naked == b.naked && a.chatFilter == b.chatFilter && a.tradeChannel == b.tradeChannel &&
           a.nameColour == b.nameColour && a.connectionString == b.connectionString;
}

std::vector<std::string> Values(const std::string& path) {
    zqm::ProfileFile file;
    ZQM_FUZZ_CHECK(file.Load(path), "profile not read");
    std::vector<std::string> values;
    for (const Lookup& l : kLookups) {
        // A value is one line, so a line end cannot be one: it marks the default.
        const std::string text = file.GetString(l.section, l.key, "\n");
        const bool missingInt =
            file.GetInt(l.section, l.key, 1) == 1 && file.GetInt(l.section, l.key, 2) == 2;
        ZQM_FUZZ_CHECK((text == "\n") == missingInt, "[%s] %s found as text %d, as number %d",
                       l.section, l.key, text != "\n", !missingInt);
        if (text != "\n") {
            ZQM_FUZZ_CHECK(text.find('\n') == std::string::npos, "[%s] %s spans lines", l.section,
                           l.key);
        }
        values.push_back(text);
    }
    return values;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string path = zqm::fuzz::WriteScratchFile("Tv.ini", data, size);
    const zqm::ExtensionSettings settings = zqm::ExtensionSettings::Read(path);
    ZQM_FUZZ_CHECK(settings.fileFound, "settings file not found");
    const std::vector<std::string> plain = Values(path);

    // Plain ASCII text without a mark of its own: the same with a mark.
    bool ascii = size < 4096;
    for (std::size_t i = 0; i < size && ascii; ++i) ascii = data[i] != 0 && data[i] < 0x80;
    if (!ascii) return 0;
    std::string bom = "\xEF\xBB\xBF";
    bom.append(reinterpret_cast<const char*>(data), size);
    const std::string withBom = zqm::fuzz::WriteScratchFile(
        "Tv-utf8.ini", reinterpret_cast<const std::uint8_t*>(bom.data()), bom.size());
    std::string wide = "\xFF\xFE";
    for (std::size_t i = 0; i < size; ++i) wide.append({static_cast<char>(data[i]), '\0'});
    const std::string utf16 = zqm::fuzz::WriteScratchFile(
        "Tv-utf16.ini", reinterpret_cast<const std::uint8_t*>(wide.data()), wide.size());
    for (const std::string& other : {withBom, utf16}) {
        ZQM_FUZZ_CHECK(Values(other) == plain, "%s reads otherwise than the plain file",
                       other.c_str());
        ZQM_FUZZ_CHECK(SameSettings(zqm::ExtensionSettings::Read(other), settings),
                       "%s gives other settings", other.c_str());
    }
    return 0;
}
