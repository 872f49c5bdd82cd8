#include "patcher/run/PatchSteps.h"

#include <memory>
#include <string>
#include <vector>

#include "common/text/AsciiCase.h"
#include "patcher/config/PackageCheck.h"
#include "patcher/config/PatchInfoConfig.h"
#include "patcher/config/Wildcard.h"
#include "patcher/log/PatchLog.h"
#include "patcher/run/KitPrograms.h"
#include "patcher/run/ReplaceFile.h"
#include "patcher/run/SItemReader.h"
#include "patcher/run/TargetFolders.h"

namespace zqm {

namespace {

constexpr ReplaceMessages kSelfMessages = {"UnzipSelf::UnzipItem %s -> %s",
                                           "UnzipSelf::Rename to bak %s -> %s",
                                           "UnzipSelf::Rename to base %s -> %s"};
constexpr ReplaceMessages kFileMessages = {"ProcessPatchFile::UnzipItem",
                                           "ProcessPatchFile::Rename to bak",
                                           "ProcessPatchFile::Rename to base"};

bool IsAgentFile(std::string_view baseName) {
    return EqualsIgnoreAsciiCase(baseName, kAgentProgram) ||
           EqualsIgnoreAsciiCase(baseName, kAgentInstaller);
}

bool HasFileSourceFor(const std::vector<FileSource>& sources, const std::string& lowerBaseName) {
    for (const FileSource& source : sources) {
        if (!source.targets.empty() && MatchPatternList(lowerBaseName, source.patterns))
            return true;
    }
    return false;
}

}  // namespace

bool UnzipSelf(PackageHandle package, int index, const PackageItem& item, const char* folder) {
    if (item.IsFolder()) return false;
    PackageItem writable = item;
    writable.attributes &= ~kAttrReadOnly;
    const std::string baseName(ItemBaseName(item.name));
    // The installed file with the item's time is this very version: this is
    // what ends the restart cycle.
    if (HasItemTime(DestinationPath(folder, baseName), item.modificationTime)) return false;
    LogInfo("PatchSelf::begin %s -> %s", baseName.c_str(), folder);
    return ReplaceFile(package, index, writable, folder, kSelfMessages);
}

bool PatchSelf(const char* packagePath, bool& exeReplaced, bool& selfReplaced) {
    // The flags are cleared before the first early return, so a caller that ignores the result
    // still reads false for a package that did not open.
    exeReplaced = false;
    selfReplaced = false;
    TheTargetFolders().Reset();
    PackageHandle package = OpenPackage(packagePath);
    if (package == nullptr) {
        LogError("PatchSelf::zip file open");
        return false;
    }
    PackageItem item;
    if (GetPackageItem(package, -1, &item) != kPackageOk) {
        LogError("PatchSelf::zip file info");
        ClosePackage(package);
        return false;
    }
    for (const SelfFile& self : kSelfFiles) {
        if (self.targetFolder == nullptr) continue;
        const int index = FindSelfItem(package, self.name);
        if (index < 0 || GetPackageItem(package, index, &item) != kPackageOk) continue;
        if (!UnzipSelf(package, index, item, self.targetFolder)) continue;
        selfReplaced = true;
        // The address comparison picks out the first table entry, so the loop must bind by
        // reference and the program must stay first in kSelfFiles. The configuration file sets
        // selfReplaced alone.
        if (&self == &kSelfFiles[0]) exeReplaced = true;
    }
    ClosePackage(package);
    return true;
}

bool ProcessPatchFile(PackageHandle package, int index, const PackageItem& item) {
    return ProcessPatchFile(ItemContent{package, index}, item);
}

bool ProcessPatchFile(const ItemContent& content, const PackageItem& item) {
    if (item.IsFolder()) return false;
    PackageItem writable = item;
    writable.attributes &= ~kAttrReadOnly;
    const std::string_view baseName = ItemBaseName(item.name);
    const std::string lowered = LowercaseAscii(baseName);
    const PatchInfoConfig& config = ThePatchInfoConfig();
    bool replaced = false;
    for (const FileSource& source : config.fileSources) {
        if (!MatchPatternList(lowered, source.patterns)) continue;
        for (std::uint16_t target : source.targets) {
            if (target >= config.targetPaths.size()) continue;
            const char* folder = config.targetPaths[target].c_str();
            LogInfo("PPatchFile::begin %s -> %s", std::string(baseName).c_str(), folder);
            if (ReplaceFile(content, writable, folder, kFileMessages)) replaced = true;
        }
    }
    return replaced && IsAgentFile(baseName);
}

bool PatchFile(const char* packagePath, bool* agentReplaced) {
    TheTargetFolders().Reset();
    PackageHandle package = OpenPackage(packagePath);
    if (package == nullptr) {
        LogError("error PatchFile::zip file open %s", packagePath != nullptr ? packagePath : "");
        return false;
    }
    PackageItem item;
    if (GetPackageItem(package, -1, &item) != kPackageOk) {
        LogError("PatchFile::zip file info");
        ClosePackage(package);
        return false;
    }
    const int count = item.index;
    // The items are read and inflated ahead on the reader's thread; here
    // they are taken in order and written, so the log, the errors and the
    // files are those of reading each item here. Items too large to be held
    // are extracted here, from a handle of their own.
    PackageHandle large = nullptr;
    {
        SItemReader reader(
            package, count, [sources = ThePatchInfoConfig().fileSources](const PackageItem& read) {
                return !read.IsFolder() &&
                       HasFileSourceFor(sources, LowercaseAscii(ItemBaseName(read.name)));
            });
        for (int i = 0; i < count; ++i) {
            std::unique_ptr<ReadItem> read = reader.Next();
            if (read->itemResult != kPackageOk) {
                LogError("PatchFile::zip item %d", i);
                continue;
            }
            if (!read->claimed) continue;
            ItemContent content;
            if (read->buffered) {
                content.inMemory = true;
                content.readResult = read->dataResult;
                content.data = read->data.get();
                content.size = read->size;
            } else {
                if (large == nullptr) large = OpenPackage(packagePath);
                content.package = large;
                content.index = i;
            }
            if (ProcessPatchFile(content, read->item) && agentReplaced != nullptr)
                *agentReplaced = true;
            reader.Recycle(std::move(read));
        }
    }
    if (large != nullptr) ClosePackage(large);
    ClosePackage(package);
    return true;
}

}  // namespace zqm
