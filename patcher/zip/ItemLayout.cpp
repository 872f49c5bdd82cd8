#include "patcher/zip/ItemLayout.h"

#include <algorithm>
#include <cstdio>
#include <memory>

#include "platform/FileStream.h"
#include "platform/NativeFile.h"

namespace zqm {

namespace {

constexpr std::uint32_t kCentralSignature = 0x02014b50;
constexpr std::uint32_t kLocalSignature = 0x04034b50;
constexpr std::size_t kCentralHeaderSize = 46;
constexpr std::size_t kLocalHeaderSize = 30;
constexpr std::uint16_t kZip64FieldId = 0x0001;
constexpr std::uint64_t kSaturated = 0xFFFFFFFF;

std::uint64_t Le(const unsigned char* p, int bytes) {
    std::uint64_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

std::uint64_t SaturatingAdd(std::uint64_t a, std::uint64_t b) {
    return a > ~b ? ~std::uint64_t(0) : a + b;
}

// Reads the local header at the item's localOffset and compares its name
// with the directory's: header and name in one read, into `buffer`.
void ReadLocalHeader(platform::NativeFile& file, const unsigned char* centralName,
                     std::size_t centralLength, std::vector<unsigned char>& buffer,
                     ItemLayout& item) {
    buffer.resize(kLocalHeaderSize + centralLength);
    const std::int64_t got = file.ReadAt(buffer.data(), buffer.size(), item.localOffset);
    if (got < std::int64_t(kLocalHeaderSize) || Le(buffer.data(), 4) != kLocalSignature) return;
    const unsigned char* header = buffer.data();
    const std::size_t nameLength = std::size_t(Le(header + 26, 2));
    const std::size_t extraLength = std::size_t(Le(header + 28, 2));
    // A name of another length differs; one of the same length must be there whole.
    if (nameLength == centralLength && std::size_t(got) < buffer.size()) return;
    item.localRead = true;
    item.dataOffset = item.localOffset + kLocalHeaderSize + nameLength + extraLength;
    item.localNameDiffers =
        nameLength != centralLength ||
        !std::equal(centralName, centralName + centralLength, header + kLocalHeaderSize);
}

// Marks every item whose range [local header, end of data) overlaps the
// range of another: sorted by start, an item that starts before the
// furthest end seen so far overlaps the item that reaches that end.
void MarkOverlaps(std::vector<ItemLayout>& items) {
    std::vector<std::size_t> order;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (items[i].localRead) order.push_back(i);
    }
    std::sort(order.begin(), order.end(), [&items](std::size_t a, std::size_t b) {
        return items[a].localOffset < items[b].localOffset;
    });
    std::size_t reaching = 0;
    std::uint64_t furthest = 0;
    for (std::size_t k = 0; k < order.size(); ++k) {
        ItemLayout& item = items[order[k]];
        const std::uint64_t end = SaturatingAdd(item.dataOffset, item.compressedSize);
        if (k > 0 && item.localOffset < furthest) {
            item.overlaps = true;
            items[reaching].overlaps = true;
        }
        if (k == 0 || end > furthest) {
            furthest = end;
            reaching = order[k];
        }
    }
}

}  // namespace

bool ApplyZip64Field(const unsigned char* extra, std::size_t size, std::uint64_t& uncompressedSize,
                     std::uint64_t& compressedSize, std::uint64_t& localOffset) {
    std::size_t pos = 0;
    while (extra != nullptr && pos + 4 <= size) {
        const std::uint64_t id = Le(extra + pos, 2);
        const std::size_t length = std::size_t(Le(extra + pos + 2, 2));
        if (pos + 4 + length > size) return false;  // damaged field list
        if (id == kZip64FieldId) {
            const unsigned char* data = extra + pos + 4;
            std::size_t at = 0;
            bool replaced = false;
            for (std::uint64_t* value : {&uncompressedSize, &compressedSize, &localOffset}) {
                if (*value != kSaturated) continue;
                if (at + 8 > length) break;
                *value = Le(data + at, 8);
                at += 8;
                replaced = true;
            }
            return replaced;
        }
        pos += 4 + length;
    }
    return false;
}

bool ReadItemLayouts(const std::string& path, const CentralDirectoryExtent& extent,
                     std::size_t count, std::vector<ItemLayout>& out) {
    out.clear();
    // Recorded offsets count from the archive's start, which lies this many
    // bytes into the file (minizip reads the same way).
    if (extent.start < extent.offset) return false;
    const std::uint64_t shift = extent.start - extent.offset;
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
    if (!file) return false;
    std::FILE* f = file.get();
    std::uint64_t fileSize = 0;
    if (!platform::StreamSize(f, fileSize)) return false;
    if (extent.start > fileSize || extent.size > fileSize - extent.start) {
        return false;
    }

    // The directory in one read, then the local headers in file order, so
    // that reading them costs few system calls however many items there are.
    std::vector<unsigned char> directory(static_cast<std::size_t>(extent.size));
    if (!directory.empty() &&
        !platform::ReadStreamAt(f, extent.start, directory.data(), directory.size()))
        return false;
    struct CentralName {
        std::size_t at = 0;
        std::size_t length = 0;
    };
    std::vector<CentralName> names;
    names.reserve(count);
    out.reserve(count);
    std::size_t position = 0;
    for (std::size_t i = 0; i < count; ++i) {
        if (directory.size() - position < kCentralHeaderSize) return false;
        const unsigned char* header = directory.data() + position;
        if (Le(header, 4) != kCentralSignature) return false;
        const std::size_t nameLength = std::size_t(Le(header + 28, 2));
        const std::size_t extraLength = std::size_t(Le(header + 30, 2));
        const std::size_t commentLength = std::size_t(Le(header + 32, 2));
        const std::size_t entrySize = kCentralHeaderSize + nameLength + extraLength + commentLength;
        if (directory.size() - position < entrySize) return false;
        ItemLayout item;
        item.method = std::uint16_t(Le(header + 10, 2));
        item.crc = std::uint32_t(Le(header + 16, 4));
        item.compressedSize = Le(header + 20, 4);
        item.uncompressedSize = Le(header + 24, 4);
        item.localOffset = Le(header + 42, 4);
        item.zip64 = ApplyZip64Field(header + kCentralHeaderSize + nameLength, extraLength,
                                     item.uncompressedSize, item.compressedSize, item.localOffset);
        item.localOffset = SaturatingAdd(item.localOffset, shift);
        out.push_back(item);
        names.push_back({position + kCentralHeaderSize, nameLength});
        position += entrySize;
    }

    std::vector<std::size_t> order(out.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(), [&out](std::size_t a, std::size_t b) {
        return out[a].localOffset < out[b].localOffset;
    });
    // One read per local header, each where it lies (no stream buffer to
    // refill and throw away at every seek).
    platform::NativeFile native;
    std::uint64_t nativeSize = 0;
    if (!native.OpenForRead(path, nativeSize)) return false;
    std::vector<unsigned char> buffer;
    for (std::size_t i : order) {
        ReadLocalHeader(native, directory.data() + names[i].at, names[i].length, buffer, out[i]);
    }
    MarkOverlaps(out);
    return true;
}

}  // namespace zqm
