#include "common/fs/UpdateConvention.h"

#include <cstring>
#include <mutex>
#include <optional>
#include <string>

#include "common/fs/FolderNames.h"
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
    return ApplyUpdateFile(updatePath, time, nullptr);
}

bool ApplyUpdateFile(const char* updatePath, PackedFileTime time, FolderNames* names) {
    std::lock_guard<std::mutex> guard(ReplacementLock());
    if (!IsUpdateConventionName(updatePath)) return false;
    const std::string update(updatePath);
    // Only a pending-update name can be swapped in: cutting ".update" off a
    // park file name would give a name that is no one's target.
    if (!platform::EndsWithNoCase(update, kUpdateSuffix)) return false;

    const std::string target = update.substr(0, update.size() - kUpdateSuffixLength);
    const std::string park = target + kParkSuffix;

    if (names != nullptr &&
        names->IndexedFolder() != platform::ToNativeSeparators(platform::FolderPart(update)))
        names = nullptr;
    std::optional<platform::FolderNameScope> scope;
    if (names != nullptr) scope.emplace(*names);
    const std::string targetName(platform::FileNamePart(target));
    const std::string parkName(platform::FileNamePart(park));
    auto exists = [names](const std::string& path, const std::string& name) {
        return names != nullptr ? names->Holds(name) : platform::PathExists(path);
    };

    if (exists(park, parkName) && platform::DeletePath(park) && names != nullptr)
        names->Removed(parkName);
    if (exists(target, targetName)) {
        if (platform::RenamePath(target, park)) {
            if (names != nullptr) {
                names->Removed(targetName);
                names->Added(parkName);
            }
        } else if (platform::DeletePath(target) && names != nullptr) {
            names->Removed(targetName);
        }
    }
    if (!platform::RenamePath(update, target)) return false;
    if (names != nullptr) {
        names->Removed(platform::FileNamePart(update));
        names->Added(targetName);
    }

    platform::SetLastWriteTime(target, UnpackFileTime(time));
    // Fails while the old content is in use: a later sweep takes it.
    if (exists(park, parkName) && platform::DeletePath(park) && names != nullptr)
        names->Removed(parkName);
    return true;
}

void SweepUpdateLeftovers() {
    DeleteMatching("*.updaterenamebak");
    DeleteMatching("*.update");
}

}  // namespace zqm
