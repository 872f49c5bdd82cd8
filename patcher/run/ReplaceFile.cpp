#include "patcher/run/ReplaceFile.h"

#include <sys/stat.h>

#include <ctime>
#include <string>

#include "patcher/base/BaseFolder.h"
#include "patcher/log/PatchLog.h"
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

// Execute permission has no place among the item's attributes; a program
// that is replaced keeps being a program.
mode_t ExecuteBits(const std::string& path) {
    struct stat st{};
    if (::stat(platform::ResolvePath(path).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return 0;
    return st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH);
}

void AddExecuteBits(const std::string& path, mode_t bits) {
    if (bits == 0) return;
    const std::string resolved = platform::ResolvePath(path);
    struct stat st{};
    if (::stat(resolved.c_str(), &st) == 0) ::chmod(resolved.c_str(), (st.st_mode & 07777) | bits);
}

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
    const std::string destination = DestinationPath(folder, baseName);
    const std::string update = destination + kUpdateSuffix;
    const std::string park = destination + kParkSuffix;

    platform::CreateFoldersOf(update);
    if (UnzipItem(package, index, update.c_str()) != kPackageOk) {
        LogError(messages.unzipItem, baseName.c_str(), folder);
        return false;
    }
    // The item's attributes with read-only cleared: the copy stays writable.
    platform::SetReadOnly(update, false);
    AddExecuteBits(update, ExecuteBits(destination));

    if (platform::PathExists(park)) platform::DeletePath(park);
    if (platform::PathExists(destination) && !platform::RenamePath(destination, park) &&
        !platform::DeletePath(destination)) {
        LogWarning(messages.renameToBak, baseName.c_str(), folder);
    }
    if (!platform::RenamePath(update, destination)) {
        LogError(messages.renameToBase, baseName.c_str(), folder);
        return false;
    }
    platform::LocalDateTime time;
    if (LocalTimeOf(item.modificationTime, time)) platform::SetLastWriteTime(destination, time);
    platform::DeletePath(park);  // a program still running from it keeps it until the next sweep
    return true;
}

}  // namespace zqm
