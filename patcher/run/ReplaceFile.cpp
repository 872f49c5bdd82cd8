#include "patcher/run/ReplaceFile.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <string>

#include "patcher/base/BaseFolder.h"
#include "patcher/log/PatchLog.h"
#include "patcher/run/ItemMode.h"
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

// The extracted copy: the item's content, writable (the item's read-only
// bit is cleared), and already carrying the item's modification time to the
// second, which the rename keeps. It is executable when the file it
// replaces was (a program that is replaced keeps being a program) and where
// the item asks for it (ItemMode.h), for whoever may read it. A name left
// there (an earlier copy, or a link planted under it) is removed and the
// copy created anew without following links, so nothing is ever written
// through to another file. Made through one descriptor, so the folder is
// searched for the name only once.
bool ExtractUpdate(PackageHandle package, int index, const std::string& update, mode_t keptExecuteBits,
                   mode_t itemExecuteBits, FileTime itemTime) {
    ::unlink(update.c_str());
    const int fd = ::open(update.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0) return false;
    bool ok = UnzipItemToDescriptor(package, index, fd) == kPackageOk;
    struct stat st{};
    if (ok && (keptExecuteBits | itemExecuteBits) != 0 && ::fstat(fd, &st) == 0) {
        // The read bits left by the creation mask tell who may execute.
        const mode_t readersMayExecute = (st.st_mode & 0444) >> 2;
        const mode_t executeBits = keptExecuteBits | (itemExecuteBits & readersMayExecute);
        ::fchmod(fd, (st.st_mode & 07777) | executeBits);
    }
    const timespec times[2] = {{0, UTIME_OMIT}, {std::time_t(UnixFromFileTime(itemTime)), 0}};
    if (ok) ::futimens(fd, times);
    if (::close(fd) != 0) ok = false;
    if (!ok) ::unlink(update.c_str());
    return ok;
}

// Renaming never replaces an existing name, as on Windows.
bool RenameNoReplace(const std::string& from, const std::string& to) {
    return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0;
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

    struct stat old{};
    const bool oldIsFile = target.Holds(baseName) && ::lstat(destination.c_str(), &old) == 0 && S_ISREG(old.st_mode);
    const mode_t keptExecuteBits = oldIsFile ? (old.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) : 0;
    if (!ExtractUpdate(package, index, update, keptExecuteBits, mode_t(ItemExecuteBits(item)),
                       item.modificationTime)) {
        LogError(messages.unzipItem, baseName.c_str(), folder);
        return false;
    }
    target.Added(FileName(update));

    if (target.Holds(parkName) && ::unlink(park.c_str()) == 0) target.Removed(parkName);
    // Here a file is swapped in one step: the rename replaces the
    // destination atomically, and a program running from the old content
    // keeps it until it ends, which is what parking it achieves on Windows.
    // Only a destination that cannot be replaced so (a folder, say) goes the
    // long way through the park name.
    bool swapped = oldIsFile && ::rename(update.c_str(), destination.c_str()) == 0;
    if (!swapped && target.Holds(baseName)) {
        if (RenameNoReplace(destination, park)) {
            target.Removed(baseName);
            target.Added(FileName(park));
        } else if (::unlink(destination.c_str()) == 0) {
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
    if (target.Holds(parkName) && ::unlink(park.c_str()) == 0) target.Removed(parkName);
    return true;
}

}  // namespace zqm
