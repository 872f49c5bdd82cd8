#include "patcher/config/PackageCheck.h"

#include <string>

#include "common/text/AsciiCase.h"
#include "patcher/config/PatchInfoParser.h"
#include "patcher/config/Wildcard.h"
#include "patcher/log/PatchLog.h"
#include "patcher/zip/MemoryItemLimit.h"
#include "patcher/zip/UnzipBuffer.h"

namespace zqm {

namespace {

// Smaller items are not matched against the SQL sources, though a file source can still claim
// them.
constexpr std::uint64_t kMinSqlScriptSize = 5;

bool MatchesSqlSource(const std::vector<SqlSource>& sources, const std::string& baseName) {
    for (const SqlSource& source : sources) {
        // A source without databases claims nothing, even when its patterns match.
        if (!source.databases.empty() && MatchPatternList(baseName, source.patterns)) return true;
    }
    return false;
}

// The item count, or -1 when it cannot be read.
int ItemCount(PackageHandle package) {
    // Index -1 asks for the package as a whole, and the count comes back in the index field.
    PackageItem count;
    if (GetPackageItem(package, -1, &count) != kPackageOk) return -1;
    return count.index;
}

// An item that the zip layer refuses to extract fails every step that
// would write it, under a message that does not name it; the report names
// it once per package, also when no list claims it.
void ReportRefusedItem(PackageHandle package, int index) {
    std::string name;
    switch (GetItemRefusal(package, index, &name)) {
        case ItemRefusal::kNone:
            break;
        case ItemRefusal::kNameTooLong:
            LogError("ChkHaveEntry::item name too long %s", name.c_str());
            break;
        case ItemRefusal::kLocalNameDiffers:
            LogError("ChkHaveEntry::local header names another item %s", name.c_str());
            break;
        case ItemRefusal::kOverlaps:
            LogError("ChkHaveEntry::item overlaps another item %s", name.c_str());
            break;
    }
}

}  // namespace

bool IsSelfFileName(std::string_view baseName) {
    for (const SelfFile& self : kSelfFiles) {
        if (EqualsIgnoreAsciiCase(baseName, self.name)) return true;
    }
    return false;
}

int FindSelfItem(PackageHandle package, const char* fileName) {
    const std::string pattern =
        LowercaseAscii(std::string("*") + (fileName != nullptr ? fileName : ""));
    const int count = ItemCount(package);
    for (int i = 0; i < count; ++i) {
        PackageItem item;
        if (GetPackageItem(package, i, &item) != kPackageOk) continue;
        if (MatchWildcard(pattern, LowercaseAscii(item.name))) return i;
    }
    return -1;
}

bool IsClaimedItem(const PatchInfoConfig& config, const PackageItem& item) {
    if (item.IsFolder()) return false;
    const std::string_view base = ItemBaseName(item.name);
    if (IsSelfFileName(base)) return true;
    const std::string lowered = LowercaseAscii(base);
    if (item.uncompressedSize >= kMinSqlScriptSize) {
        if (MatchesSqlSource(config.sqlDataSources, lowered)) return true;
        if (MatchesSqlSource(config.sqlSchemaSources, lowered)) return true;
    }
    for (const FileSource& source : config.fileSources) {
        if (!source.targets.empty() && MatchPatternList(lowered, source.patterns)) return true;
    }
    return false;
}

bool IsClaimedItem(PackageHandle /*package*/, const PackageItem& item) {
    return IsClaimedItem(ThePatchInfoConfig(), item);
}

bool ChkHaveEntry(const char* packagePath) {
    PackageHandle package = OpenPackage(packagePath);
    if (package == nullptr) {
        LogError("error ChkHaveEntry::zip file open %s", packagePath != nullptr ? packagePath : "");
        return false;
    }
    const int count = ItemCount(package);
    if (count < 0) {
        LogError("ChkHaveEntry::zip file info");
        ClosePackage(package);
        return false;
    }
    for (int i = 0; i < count; ++i) {
        PackageItem item;
        if (GetPackageItem(package, i, &item) != kPackageOk) {
            LogError("ChkHaveEntry::zip item %d", i);
            continue;
        }
        ReportRefusedItem(package, i);
        if (!IsClaimedItem(package, item)) LogInfo("ChkHaveEntry::not found target %s", item.name);
    }
    ClosePackage(package);
    return true;
}

bool CanOpenPatchPackage(const char* path) {
    PackageHandle package = OpenPackage(path);
    if (package == nullptr) return false;
    const int count = ItemCount(package);
    ClosePackage(package);
    // Turns down an empty archive (0) as well as an unreadable count (-1).
    return count >= 1;
}

// Finds the configuration item, unpacks it into the shared buffer and parses it from there. True
// means the text reached the parser; the parser's own result is not looked at.
bool LoadPatchInfoConfigSelf(const char* packagePath) {
    PackageHandle package = OpenPackage(packagePath);
    if (package == nullptr) {
        LogError("PatchSelf::zip file open");
        return false;
    }
    if (ItemCount(package) < 0) {
        LogError("PatchSelf::zip file info");
        ClosePackage(package);
        return false;
    }
    const int index = FindSelfItem(package, kSelfConfigName);
    PackageItem item;
    // A package without its own configuration returns false without a log line from this function.
    if (index < 0 || GetPackageItem(package, index, &item) != kPackageOk) {
        ClosePackage(package);
        return false;
    }
    if (!CheckMemoryItemSize("LoadPatchInfoConfigSelf", item.name, item.uncompressedSize)) {
        ClosePackage(package);
        return false;
    }
    UnzipBuffer& buffer = TheUnzipBuffer();
    // The limit is tested before the size is narrowed to size_t, so a huge value cannot turn into
    // a small request.
    if (item.uncompressedSize > UnzipBuffer::kMaxRequest ||
        !buffer.Request(std::size_t(item.uncompressedSize))) {
        LogError("LoadPatchInfoConfigSelf::memory alloc");
        ClosePackage(package);
        return false;
    }
    if (UnzipItemToMemory(package, index, buffer.Data(), buffer.Size()) != kPackageOk) {
        LogError("LoadPatchInfoConfigSelf::UnzipItem");
        buffer.Release();
        ClosePackage(package);
        return false;
    }
    // The view points into the buffer, so parsing must finish before Release.
    ParsePatchInfoText(std::string_view(buffer.Text(), buffer.Size()));
    buffer.Release();
    ClosePackage(package);
    return true;
}

}  // namespace zqm
