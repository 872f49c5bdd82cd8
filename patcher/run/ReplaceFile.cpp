#include "patcher/run/ReplaceFile.h"

#include <string>

#include "patcher/base/BaseFolder.h"
#include "patcher/log/PatchLog.h"
#include "patcher/run/ItemMode.h"
#include "patcher/run/TargetFolders.h"
#include "platform/Files.h"
#include "platform/NativeFile.h"
#include "platform/NativePaths.h"
#include "platform/Path.h"
#include "platform/Time.h"

namespace zqm {

namespace {

constexpr const char kUpdateSuffix[] = ".update";
constexpr const char kParkSuffix[] = ".updaterenamebak";

bool LocalTimeOf(FileTime time, platform::LocalDateTime& out) {
    return platform::LocalDateTimeFromUnix(std::int64_t(UnixFromFileTime(time)), out);
}

// Paths here are native and spelled as on disk (TargetFolders), so the
// calls below take them as they stand (platform/NativePaths.h).

// The extracted copy: the item's content, writable (the item's read-only
// bit is cleared), and already carrying the item's modification time to the
// second, which the rename keeps. It is executable when the file it
// replaces was (a program that is replaced keeps being a program) and where
// the item asks for it (ItemMode.h), for whoever may read it. A name left
// there (an earlier copy, or a link planted under it) is removed and the
// copy created anew without following links, so nothing is ever written
// through to another file; when the folder's index knows no such name the
// copy is created at once, and only a name that turns up is removed first.
// Made through one descriptor, so the folder is searched for the name only
// once.
bool ExtractUpdate(const ItemContent& content, const std::string& update, bool updateNamed,
                   std::uint32_t keptExecuteBits, std::uint32_t itemExecuteBits,
                   FileTime itemTime) {
    if (content.inMemory && content.readResult != kPackageOk) {
        platform::RemoveNativeFile(update);
        return false;
    }
    if (updateNamed) platform::RemoveNativeFile(update);
    platform::NativeFile file;
    if (!file.CreateNew(update)) {
        if (updateNamed) return false;
        platform::RemoveNativeFile(update);
        if (!file.CreateNew(update)) return false;
    }
    bool ok = content.inMemory
                  ? file.WriteAll(content.data, content.size)
                  : UnzipItemToFile(content.package, content.index, file) == kPackageOk;
    if (ok && (keptExecuteBits | itemExecuteBits) != 0)
        file.AddExecutePermission(keptExecuteBits, itemExecuteBits);
    if (ok) file.SetLastWriteTime(std::int64_t(UnixFromFileTime(itemTime)));
    if (!file.Close()) ok = false;
    if (!ok) platform::RemoveNativeFile(update);
    return ok;
}

// Renaming never replaces an existing name, as on Windows.
bool RenameNoReplace(const std::string& from, const std::string& to) {
    return platform::RenameNoReplace(from, to);
}

std::string FileName(const std::string& path) { return std::string(platform::FileNamePart(path)); }

}  // namespace

std::string DestinationPath(const char* folder, std::string_view baseName) {
    return BaseFolder() + "/" + folder + "/" + std::string(baseName);
}

bool HasItemTime(const std::string& path, FileTime itemTime) {
    platform::LocalDateTime file;
    platform::LocalDateTime item;
    if (!platform::IsFile(path) || !platform::GetLastWriteTime(path, file) ||
        !LocalTimeOf(itemTime, item)) {
        return false;
    }
    return file.year == item.year && file.month == item.month && file.day == item.day &&
           file.hour == item.hour && file.minute == item.minute && file.second == item.second;
}

bool ReplaceFile(const ItemContent& content, const PackageItem& item, const char* folder,
                 const ReplaceMessages& messages) {
    const std::string baseName(ItemBaseName(item.name));
    if (!IsUsableBaseName(baseName)) {
        LogError(messages.unzipItem, baseName.c_str(), folder);
        return false;
    }
    TargetFolder& target = TheTargetFolders().Get(BaseFolder(), folder);
    if (target.Path().empty()) {
        LogError(messages.unzipItem, baseName.c_str(), folder);
        return false;
    }
    const std::string updateName = baseName + kUpdateSuffix;
    const std::string parkName = baseName + kParkSuffix;
    const std::string destination = target.PathOf(baseName);
    const std::string update = target.PathOf(updateName);
    const std::string park = target.PathOf(parkName);

    platform::NativeStatus old;
    const bool oldIsFile =
        target.Holds(baseName) && platform::GetNativeStatus(destination, old) && old.isFile;
    const std::uint32_t keptExecuteBits = oldIsFile ? old.executeBits : 0;
    if (!ExtractUpdate(content, update, target.Holds(updateName), keptExecuteBits,
                       ItemExecuteBits(item), item.modificationTime)) {
        LogError(messages.unzipItem, baseName.c_str(), folder);
        return false;
    }
    target.Added(FileName(update));

    if (target.Holds(parkName) && platform::RemoveNativeFile(park)) target.Removed(parkName);
    // Here a file is swapped in one step: the rename replaces the
    // destination atomically, and a program running from the old content
    // keeps it until it ends, which is what parking it achieves on Windows.
    // Only a destination that cannot be replaced so (a folder, say) goes the
    // long way through the park name.
    bool swapped = oldIsFile && platform::RenameReplacing(update, destination);
    if (!swapped && target.Holds(baseName)) {
        if (RenameNoReplace(destination, park)) {
            target.Removed(baseName);
            target.Added(FileName(park));
        } else if (platform::RemoveNativeFile(destination)) {
            target.Removed(baseName);
        } else {
            LogWarning(messages.renameToBak, baseName.c_str(), folder);
        }
    }
    if (!swapped && !RenameNoReplace(update, destination)) {
        LogError(messages.renameToBase, baseName.c_str(), folder);
        return false;
    }
    target.Removed(updateName);
    target.Added(FileName(destination));
    // A program still running from the park file keeps it until the next sweep.
    if (target.Holds(parkName) && platform::RemoveNativeFile(park)) target.Removed(parkName);
    return true;
}

}  // namespace zqm
