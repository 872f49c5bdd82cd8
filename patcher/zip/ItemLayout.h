#pragma once
// Where each item of a zip archive lies, read from the raw central
// directory and local headers, for what minizip does not give:
// - the sizes and the local header offset that an item keeps in its zip64
//   extra field (ID 0x0001). The minizip in use (Debian's 1.1) does not
//   take them from there: it reports the saturated 0xFFFFFFFF of the
//   32-bit fields and reads the item's data by them;
// - the item's name as its local header spells it;
// - the byte range of the item's local header and data, by which entries
//   that share one local item, or whose items overlap, are found. Such a
//   directory makes a small package extract into any amount of data.
//
// Threads: no state; the result belongs to the caller.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "patcher/zip/CentralDirectory.h"

namespace zqm {

struct ItemLayout {
    std::uint64_t localOffset = 0;  // file position of the local header
    std::uint64_t dataOffset = 0;   // file position of the item's first data byte
    std::uint64_t compressedSize = 0;
    std::uint64_t uncompressedSize = 0;
    std::uint32_t crc = 0;
    std::uint16_t method = 0;
    // A size or the offset came from the zip64 extra field, so minizip's
    // view of the item (and its reading of the data) is wrong.
    bool zip64 = false;
    bool localRead = false;         // a local header was found where the entry says
    bool localNameDiffers = false;  // ... and it names another item
    bool overlaps = false;          // the item's range overlaps another item's
};

// Reads the layout of the first `count` entries of the directory that the
// extent describes, and marks the items whose ranges overlap. False when
// the directory itself cannot be read; a local header that cannot be read
// only leaves that item's localRead false.
bool ReadItemLayouts(const std::string& path, const CentralDirectoryExtent& extent,
                     std::size_t count, std::vector<ItemLayout>& out);

// Replaces the saturated (0xFFFFFFFF) values by those that an entry's zip64
// extra field holds for them, in the field's order (uncompressed size,
// compressed size, local header offset); values it lacks stay. True when
// any value was replaced.
bool ApplyZip64Field(const unsigned char* extra, std::size_t size, std::uint64_t& uncompressedSize,
                     std::uint64_t& compressedSize, std::uint64_t& localOffset);

}  // namespace zqm
