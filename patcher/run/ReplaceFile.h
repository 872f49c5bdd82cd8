#pragma once
// ReplaceFile: puts one package item at "<base>/<folder>/<base name>" by the
// .update / .updaterenamebak convention, as the patcher does it: the missing
// folders are made, the item is extracted beside the destination as
// "<name>.update", the stale park file goes, the extracted copy takes the
// destination's name and the item's modification time (to the second).
// The new content is executable when the file it replaces was or the item
// asks for it (ItemMode.h).
// An existing regular file is replaced by one atomic rename (a program
// running from it keeps its old content, as parking gives on Windows);
// anything else is parked (or deleted, or only warned about) first, and the
// park file is deleted when it can be.
//
// Folders are found through TheTargetFolders(), which the steps reset.
//
// Threads: the patcher's one thread (inside a patch run).
#include "patcher/zip/PatchPackage.h"

namespace zqm {

// The three texts logged on the three failures; each may hold two "%s" for
// the base name and the folder (the self step's texts do, the file step's
// do not).
struct ReplaceMessages {
    const char* unzipItem;     // extraction failed: error
    const char* renameToBak;   // destination neither parked nor deleted: warning
    const char* renameToBase;  // final rename failed: error
};

// Where the new content comes from: the package, extracted as it is
// written, or the item's content already read whole (or the result of the
// failed read), as the item reader hands it over.
struct ItemContent {
    PackageHandle package = nullptr;
    int index = 0;
    bool inMemory = false;
    int readResult = kPackageOk;
    const unsigned char* data = nullptr;
    std::size_t size = 0;
};

// True when the destination holds the item afterwards.
bool ReplaceFile(const ItemContent& content, const PackageItem& item, const char* folder,
                 const ReplaceMessages& messages);
inline bool ReplaceFile(PackageHandle package, int index, const PackageItem& item,
                        const char* folder, const ReplaceMessages& messages) {
    return ReplaceFile(ItemContent{package, index}, item, folder, messages);
}

// The destination path "<base>/<folder>/<base name>".
std::string DestinationPath(const char* folder, std::string_view baseName);

// True when the file exists and its last-write time equals the item's
// modification time to the second.
bool HasItemTime(const std::string& path, FileTime itemTime);

}  // namespace zqm
