#pragma once
// Reads where a zip archive says its central directory is: the item count
// and the directory's size in bytes, from the end-of-central-directory
// record (and its zip64 form when a field is saturated). The zip layer
// checks these against the directory it walks, so that a package whose end
// record claims more (or fewer) items than its directory holds is refused
// before anything loops over the claimed count.
//
// Threads: no state.
#include <cstdint>
#include <string>

namespace zqm {

struct CentralDirectoryExtent {
    std::uint64_t entries = 0;  // items the end record claims
    std::uint64_t size = 0;     // bytes of the central directory
    // Where the directory sits in the file: right before the end record (its
    // zip64 form when there is one), as minizip finds it. The recorded
    // offsets of the directory and of the local headers are relative to the
    // archive's own start, which is start - offset bytes into the file when
    // something stands before the archive.
    std::uint64_t start = 0;
    std::uint64_t offset = 0;  // the directory's offset as recorded
};

// False when no end record can be found or read.
bool ReadCentralDirectoryExtent(const std::string& path, CentralDirectoryExtent& out);

}  // namespace zqm
