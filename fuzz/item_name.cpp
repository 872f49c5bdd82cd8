// The clean-up of a zip item's raw name and the other rules that turn a raw
// entry into a PackageItem. Input: the raw name bytes (also read as an extra
// field list and, by its first bytes, as made-by, attributes and DOS time).
// What must hold: a cleaned name is at most 259 bytes, holds no NUL, starts
// with no separator or drive, holds no parent step between separators and
// cleans to itself; its base name has no separator and is either usable or
// refused ("", ".", ".."); attributes keep to the five known bits; an extra
// field list is read within its bytes.
#include <cstring>
#include <string>
#include <string_view>

#include "fuzz/FuzzCheck.h"
#include "patcher/zip/PackageItem.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view raw(reinterpret_cast<const char*>(data), size);
    const std::string cleaned = zqm::CleanItemName(raw);
    ZQM_FUZZ_CHECK(cleaned.size() <= zqm::PackageItem::kMaxName, "cleaned name of %zu bytes",
                   cleaned.size());
    ZQM_FUZZ_CHECK(cleaned.find('\0') == std::string::npos, "cleaned name holds a NUL");
    ZQM_FUZZ_CHECK(cleaned.empty() || (cleaned[0] != '/' && cleaned[0] != '\\'),
                   "cleaned name \"%s\" is rooted", cleaned.c_str());
    const bool drive =
        cleaned.size() >= 2 && cleaned[1] == ':' &&
        ((cleaned[0] >= 'a' && cleaned[0] <= 'z') || (cleaned[0] >= 'A' && cleaned[0] <= 'Z'));
    ZQM_FUZZ_CHECK(!drive, "cleaned name \"%s\" starts with a drive", cleaned.c_str());
    for (const char* step : {"\\..\\", "\\../", "/../", "/..\\"})
        ZQM_FUZZ_CHECK(cleaned.find(step) == std::string::npos, "cleaned name \"%s\" holds %s",
                       cleaned.c_str(), step);
    ZQM_FUZZ_CHECK(zqm::CleanItemName(cleaned) == cleaned, "cleaning \"%s\" again changes it",
                   cleaned.c_str());

    const std::string_view base = zqm::ItemBaseName(cleaned);
    ZQM_FUZZ_CHECK(base.find_first_of("/\\") == std::string_view::npos,
                   "base name holds a separator");
    const bool usable = zqm::IsUsableBaseName(base);
    ZQM_FUZZ_CHECK(usable == !(base.empty() || base == "." || base == ".."),
                   "base name \"%.*s\" judged %d", int(base.size()), base.data(), usable);

    if (size >= 12) {
        std::uint32_t words[3];
        std::memcpy(words, data, sizeof words);
        const std::uint32_t attributes = zqm::ItemAttributes(words[0], words[1]);
        ZQM_FUZZ_CHECK((attributes & ~0x37u) == 0, "attributes 0x%x", attributes);
        (void)zqm::FileTimeFromDosLocal(words[2]);
    }
    zqm::PackageItem item;
    zqm::ApplyExtendedTimestamp(data, size, item);
    return 0;
}
