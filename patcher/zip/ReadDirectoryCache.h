#pragma once
// ReadDirectoryCache: the directory of the package read last (the items'
// directory positions and their layouts), kept for the next opening of the
// same file in the same version. A patch run opens one package about eight
// times (checks, self step, file step, SQL steps), and reading the
// directory and every local header again each time cost more than a tenth
// of the run for 30,000 items. Only a directory that passed its checks, of
// a file whose last change is old enough for its times to tell the next
// change, is kept (PatchPackage); any change to the file (its size, its
// times, another file under the name) makes it read anew.
//
// Threads: any; one lock around the one entry.
// Owns: a copy of the last directory.
#include <minizip/unzip.h>

#include <string>
#include <vector>

#include "patcher/zip/ItemLayout.h"
#include "platform/NativeFile.h"

namespace zqm {

struct ReadDirectory {
    std::vector<unz64_file_pos> positions;
    std::vector<ItemLayout> layouts;
};

// Copies the kept directory of path in that version into out; false when
// there is none.
bool FindReadDirectory(const std::string& path, const platform::NativeFileVersion& version,
                       ReadDirectory& out);
// Keeps the directory of path in that version, in place of the one before.
void KeepReadDirectory(const std::string& path, const platform::NativeFileVersion& version,
                       const ReadDirectory& directory);

}  // namespace zqm
