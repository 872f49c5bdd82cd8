#pragma once
// What the patcher asks of a package before it acts on it: whether it opens,
// where its self files are, which items the configuration claims (and a
// report of those it does not), and merging the package's own configuration.
//
// Threads: the patcher's one thread only. Uses the process's PatchInfoConfig,
// the patch log and the extraction buffer.
#include <string_view>

#include "patcher/config/PatchInfoConfig.h"
#include "patcher/zip/PatchPackage.h"

namespace zqm {

// The patcher's own files, found in a package by base name ignoring case.
struct SelfFile {
    const char* name;
    const char* targetFolder;  // for the self step; nullptr: not copied
};
inline constexpr SelfFile kSelfFiles[] = {
    {"ZQMServer_Patch.exe", "."},
    {"ZQMServer_Patch_PatchInfo_Config.ini", "Config"},
    {"PatchInfo_Config_Self.ini", nullptr},
};
inline constexpr const char* kSelfConfigName = "PatchInfo_Config_Self.ini";

bool IsSelfFileName(std::string_view baseName);

// The index of the first item whose whole name, lowercased, matches
// "*<fileName>" lowercased; items that cannot be read are skipped. -1 when
// there is none (or the package cannot be counted).
int FindSelfItem(PackageHandle package, const char* fileName);

// True when the item is not a folder and its base name is a self file, or
// (at least 5 bytes) matches a SQL data or schema source with a database, or
// matches a file source with a target path.
bool IsClaimedItem(const PatchInfoConfig& config, const PackageItem& item);
bool IsClaimedItem(PackageHandle package, const PackageItem& item);

// Logs "ChkHaveEntry::not found target %s" for every item that is not
// claimed (folders always); the errors of opening, counting and reading
// items, and every item that the zip layer refuses to extract (a name too
// long, a local header naming another item, items that overlap), are
// logged and counted. False when the package cannot be opened or counted.
bool ChkHaveEntry(const char* packagePath);

// True when the package opens and holds at least one item.
bool CanOpenPatchPackage(const char* path);

// Merges the package's "PatchInfo_Config_Self.ini" into the process's
// configuration; true when one was found and read. The text ends at its
// first zero byte.
bool LoadPatchInfoConfigSelf(const char* packagePath);

}  // namespace zqm
