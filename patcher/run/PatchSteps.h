#pragma once
// The file steps of a patch run: the self step (the patcher's own program
// and configuration, replaced only when their time differs) and the file
// step (every item that a file source claims, copied to every target of
// every matching source, once per target).
//
// Threads: the patch run's thread; the file step reads the package ahead on
// an item reader's thread (SItemReader), which only reads. Uses the
// process's PatchInfoConfig and the patch log.
#include "patcher/run/ReplaceFile.h"
#include "patcher/zip/PatchPackage.h"

namespace zqm {

// Replaces "ZQMServer_Patch.exe" (folder ".") and
// "ZQMServer_Patch_PatchInfo_Config.ini" (folder "Config") when the package
// carries them with another modification time. selfReplaced: either was
// replaced; exeReplaced: the program was. False when the package cannot be
// opened or counted.
bool PatchSelf(const char* packagePath, bool& exeReplaced, bool& selfReplaced);

// One self file: false when the item is a folder, when the installed file
// already has the item's time (to the second), or when the replacement
// failed.
bool UnzipSelf(PackageHandle package, int index, const PackageItem& item, const char* folder);

// Copies every claimed item; agentReplaced (when given) is set when the
// agent program or its installer was replaced. False when the package
// cannot be opened or counted.
bool PatchFile(const char* packagePath, bool* agentReplaced = nullptr);

// All targets of one item; true when it replaced "ZQMServer_Agent.exe" or
// "ZQMServer_AgentInstall.exe" (ignoring case) at least once.
bool ProcessPatchFile(PackageHandle package, int index, const PackageItem& item);
// The same with the content from where it stands (ReplaceFile.h).
bool ProcessPatchFile(const ItemContent& content, const PackageItem& item);

}  // namespace zqm
