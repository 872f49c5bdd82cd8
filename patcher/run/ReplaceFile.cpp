#include "patcher/run/ReplaceFile.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <string>

#include "patcher/base/BaseFolder.h"
#include "patcher/log/PatchLog.h"
#include "patcher/run/TargetFolders.h"
#include "platform/Files.h"
#include "platform/Path.h"

namespace zqm {

namespace {

constexpr const char kUpdateSuffix[] = ".update";
constexpr const char kParkSuffix[] = ".updaterenamebak";

bool LocalTimeOf(FileTime time, platform::LocalDateTime& out) {
    const std::time_t seconds = std::time_t(UnixFromFileTime(time));
    std::tm parts{};
    if (::localtime_r(&seconds, &parts) == nullptr) return false;
    out = platform::LocalDateTime{parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday,
                                  parts.tm_hour,        parts.tm_min,     parts.tm_sec, 0};
    return true;
}

// Paths here are native and spelled as on disk (TargetFolders), so the
// calls below go to the system directly.

// Execute permission has no place among the item's attributes; a program
// that is replaced keeps being a program.
mode_t ExecuteBits(const std::string& path) {
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return 0;
    return st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH);
}

void ClearReadOnly(const std::string& path, mode_t executeBits) {
    struct stat st{};
    if (::stat(path.c_str(), &st) == 0) ::chmod(path.c_str(), (st.st_mode & 07777) | S_IWUSR | executeBits);
}

// Renaming never replaces an existing name, as on Windows.
bool RenameNoReplace(const std::string& from, const std::string& to) {
    return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0;
}

// Replaces a regular file (never a folder or anything else) by rename.
bool RenameReplacingFile(const std::string& from, const std::string& to) {
    struct stat st{};
    if (::lstat(to.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    return ::rename(from.c_str(), to.c_str()) == 0;
}

// The item's modification time to the second; the other times stay.
void SetItemTime(const std::string& path, FileTime itemTime) {
    platform::LocalDateTime time;
    if (LocalTimeOf(itemTime, time)) platform::SetLastWriteTime(path, time);
}

std::string FileName(const std::string& path) { return std::string(platform::FileNamePart(path)); }

}  // namespace

std::string DestinationPath(const char* folder, std::string_view baseName) {
    return BaseFolder() + "/" + folder + "/" + std::string(baseName);
}

bool HasItemTime(const std::string& path, FileTime itemTime) {
    platform::LocalDateTime file;
    platform::LocalDateTime item;
    if (!platform::IsFile(path) || !platform::GetLastWriteTime(path, file) || !LocalTimeOf(itemTime, item)) {
        return false;
    }
    return file.year == item.year && file.month == item.month && file.day == item.day &&
           file.hour == item.hour && file.minute == item.minute && file.second == item.second;
}

bool ReplaceFile(PackageHandle package, int index, const PackageItem& item, const char* folder,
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

    if (UnzipItemToNativePath(package, index, update.c_str()) != kPackageOk) {
        LogError(messages.unzipItem, baseName.c_str(), folder);
        return false;
    }
    target.Added(FileName(update));
    // The item's attributes with read-only cleared: the copy stays writable.
    ClearReadOnly(update, ExecuteBits(destination));

    if (target.Holds(parkName) && ::unlink(park.c_str()) == 0) target.Removed(parkName);
    // Here a file is swapped in one step: the rename replaces the
    // destination atomically, and a program running from the old content
    // keeps it until it ends, which is what parking it achieves on Windows.
    // Only a destination that cannot be replaced so (a folder, say) goes the
    // long way through the park name.
    if (target.Holds(baseName) && RenameReplacingFile(update, destination)) {
        target.Removed(updateName);
        target.Added(FileName(destination));
        SetItemTime(destination, item.modificationTime);
        return true;
    }
    if (target.Holds(baseName)) {
        if (RenameNoReplace(destination, park)) {
            target.Removed(baseName);
            target.Added(FileName(park));
        } else if (::unlink(destination.c_str()) == 0) {
            target.Removed(baseName);
        } else {
            LogWarning(messages.renameToBak, baseName.c_str(), folder);
        }
    }
    if (!RenameNoReplace(update, destination)) {
        LogError(messages.renameToBase, baseName.c_str(), folder);
        return false;
    }
    target.Removed(updateName);
    target.Added(FileName(destination));
    SetItemTime(destination, item.modificationTime);
    // A program still running from the park file keeps it until the next sweep.
    if (target.Holds(parkName) && ::unlink(park.c_str()) == 0) target.Removed(parkName);
    return true;
}

}  // namespace zqm
