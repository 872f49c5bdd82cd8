#pragma once
// Reads an item's data straight from the archive file with zlib, for the
// items whose sizes or offset minizip does not know (those of a zip64 extra
// field, see ItemLayout): the data starts where the local header ends and
// runs for the compressed size that the directory gives; it is stored or
// deflated, and must come to exactly the uncompressed size and match the
// item's CRC-32.
//
// InflateItemData does the same for an item whose compressed bytes were
// read whole, straight into a buffer of its uncompressed size: one call of
// zlib for the whole item instead of a loop of pieces.
//
// Threads: no state.
#include <cstddef>
#include <functional>
#include <string>

#include "patcher/zip/InflateStream.h"
#include "patcher/zip/ItemLayout.h"

namespace zqm {

using ItemDataSink = std::function<bool(const unsigned char* data, std::size_t size)>;

// Hands the item's data to sink in pieces; returns a PackageResult code.
// Stops before the sink is given more than the uncompressed size.
int ReadItemData(const std::string& path, const ItemLayout& item, const ItemDataSink& sink);

// Inflates (or copies) the item's compressedSize bytes at `in` into `out`,
// which holds its uncompressedSize bytes, and checks size and CRC-32;
// returns a PackageResult code. Data that would run past the declared size
// is a size mismatch, never written.
int InflateItemData(const unsigned char* in, const ItemLayout& item, unsigned char* out,
                    InflateStream& inflater);

}  // namespace zqm
