#include "common/fs/UpdateConvention.h"

#include <cstring>
#include <mutex>
#include <string>

#include "platform/Files.h"
#include "platform/Path.h"

namespace zqm {

namespace {

constexpr const char kUpdateSuffix[] = ".update";
constexpr const char kParkSuffix[] = ".updaterenamebak";
constexpr std::size_t kUpdateSuffixLength = sizeof kUpdateSuffix - 1;  // 7

std::mutex& ReplacementLock() {
    static std::mutex lock;
    return lock;
}

void DeleteMatching(const char* pattern) {
    for (const platform::FolderEntry& entry : platform::ListFolder(".", pattern)) {
        if (!entry.isFolder) platform::DeletePath(entry.name);
    }
}

}  // namespace

bool IsUpdateConventionName(const char* name) {
    if (name == nullptr) return false;
    const std::string_view n(name);
    return (n.size() > kUpdateSuffixLength && platform::EndsWithNoCase(n, kUpdateSuffix)) ||
           (n.size() > sizeof kParkSuffix - 1 && platform::EndsWithNoCase(n, kParkSuffix));
}

bool ApplyUpdateFile(const char* updatePath, PackedFileTime time) {
    std::lock_guard<std::mutex> guard(ReplacementLock());
    if (!IsUpdateConventionName(updatePath)) return false;
    const std::string update(updatePath);
    // Only a pending-update name can be swapped in: cutting ".update" off a
    // park file name would give a name that is no one's target.
    if (!platform::EndsWithNoCase(update, kUpdateSuffix)) return false;

    const std::string target = update.substr(0, update.size() - kUpdateSuffixLength);
    const std::string park = target + kParkSuffix;

    if (platform::PathExists(park)) platform::DeletePath(park);
    if (platform::PathExists(target) && !platform::RenamePath(target, park)) {
        platform::DeletePath(target);
    }
    if (!platform::RenamePath(update, target)) return false;

    platform::SetLastWriteTime(target, UnpackFileTime(time));
    platform::DeletePath(park);  // fails while the old content is in use: a later sweep takes it
    return true;
}

void SweepUpdateLeftovers() {
    DeleteMatching("*.updaterenamebak");
    DeleteMatching("*.update");
}

}  // namespace zqm
