#pragma once
// Extraction temporaries: UnzipItem writes an item to "<destination>.unzip~N"
// beside its destination and renames it only once it is whole. A crash
// between the two leaves the temporary behind; the sweep at start-up
// deletes such files in the folders the patcher writes to.
//
// Threads: the patcher's one thread, at start-up.
#include <string>
#include <vector>

namespace zqm {

inline constexpr const char* kExtractionTemporaryMark = ".unzip~";

// Deletes every file matching "*.unzip~*" in each folder (sub-folders are
// not searched; folders that do not exist and failures are ignored).
// Returns the number of files deleted.
int SweepExtractionTemporaries(const std::vector<std::string>& folders);

// The folders the patcher writes to: the base folder, "Config" and every
// target path of the process's patch-info configuration.
std::vector<std::string> PatcherTargetFolders();

}  // namespace zqm
