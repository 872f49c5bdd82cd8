#include "patcher/zip/CentralDirectory.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include "platform/FileStream.h"

namespace zqm {

namespace {

constexpr std::uint32_t kEndSignature = 0x06054b50;
constexpr std::uint32_t kZip64LocatorSignature = 0x07064b50;
constexpr std::uint32_t kZip64EndSignature = 0x06064b50;
constexpr long kEndSize = 22;
constexpr long kZip64LocatorSize = 20;
constexpr long kMaxComment = 0xFFFF;

// Little-endian, built from the highest byte down: 50 4b 05 06 becomes 0x06054b50.
std::uint64_t Le(const unsigned char* p, int bytes) {
    std::uint64_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

}  // namespace

bool ReadCentralDirectoryExtent(const std::string& path, CentralDirectoryExtent& out) {
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
    if (!file) return false;
    std::FILE* f = file.get();
    std::uint64_t fileSize = 0;
    if (!platform::StreamSize(f, fileSize) || fileSize < std::uint64_t(kEndSize)) return false;

    // The end record sits within the last 22 + 65535 bytes; the last
    // signature found from the end is the one that counts (as minizip reads).
    const long tail = long(std::min<std::uint64_t>(fileSize, kEndSize + kMaxComment));
    std::vector<unsigned char> buffer(static_cast<std::size_t>(tail));
    const std::uint64_t tailStart = fileSize - std::uint64_t(tail);
    if (!platform::ReadStreamAt(f, tailStart, buffer.data(), buffer.size())) return false;
    long at = -1;
    for (long i = tail - kEndSize; i >= 0; --i) {
        if (Le(&buffer[std::size_t(i)], 4) == kEndSignature) {
            at = i;
            break;
        }
    }
    if (at < 0) return false;
    const unsigned char* end = &buffer[std::size_t(at)];
    const std::uint64_t endOffset = tailStart + std::uint64_t(at);
    out.entries = Le(end + 10, 2);
    out.size = Le(end + 12, 4);
    out.offset = Le(end + 16, 4);
    out.start = endOffset >= out.size ? endOffset - out.size : 0;
    const bool saturated =
        out.entries == 0xFFFF || out.size == 0xFFFFFFFF || out.offset == 0xFFFFFFFF;

    // Zip64: the locator stands right before the end record.
    unsigned char locator[kZip64LocatorSize];
    if (endOffset < std::uint64_t(kZip64LocatorSize) ||
        !platform::ReadStreamAt(f, endOffset - kZip64LocatorSize, locator, sizeof locator) ||
        Le(locator, 4) != kZip64LocatorSignature) {
        return true;  // saturated fields without zip64 records: take them as they stand
    }
    const std::uint64_t recordOffset = Le(locator + 8, 8);
    unsigned char record[56];
    if (!platform::ReadStreamAt(f, recordOffset, record, sizeof record) ||
        Le(record, 4) != kZip64EndSignature) {
        return !saturated;
    }
    if (saturated) {
        out.entries = Le(record + 32, 8);
        out.size = Le(record + 40, 8);
        out.offset = Le(record + 48, 8);
    }
    // With zip64 records the directory ends where the zip64 end record
    // begins, also when the end record's own fields are not saturated.
    out.start = recordOffset >= out.size ? recordOffset - out.size : 0;
    return true;
}

}  // namespace zqm
