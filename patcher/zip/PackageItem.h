#pragma once
// PackageItem: what the zip layer reports for one item of a patch package,
// and the rules that turn an archive's raw entry into it (name clean-up,
// attributes by the made-by host, times).
//
// Names are bytes: UTF-8 without the UTF-8 flag and single-byte code pages
// are passed through unchanged; only ASCII "/", "\", ":" and "." are
// interpreted.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace zqm {

// A Windows file time: 100-nanosecond intervals since 1601-01-01 UTC.
using FileTime = std::uint64_t;

FileTime FileTimeFromUnix(std::int64_t seconds);
std::int64_t UnixFromFileTime(FileTime time);

// Windows file attribute bits as reported in PackageItem::attributes.
inline constexpr std::uint32_t kAttrReadOnly = 0x01;
inline constexpr std::uint32_t kAttrHidden = 0x02;
inline constexpr std::uint32_t kAttrSystem = 0x04;
inline constexpr std::uint32_t kAttrFolder = 0x10;
inline constexpr std::uint32_t kAttrArchive = 0x20;

struct PackageItem {
    static constexpr std::size_t kMaxName = 259;

    // Position in the archive from 0; for the query with index -1 the
    // number of items.
    int index = 0;
    // The cleaned path inside the archive, NUL-terminated, "/" or "\" as
    // separators.
    char name[kMaxName + 1] = {};
    std::uint32_t attributes = 0;
    FileTime accessTime = 0;
    FileTime creationTime = 0;
    FileTime modificationTime = 0;
    std::uint64_t compressedSize = 0;
    std::uint64_t uncompressedSize = 0;
    // The entry's version-made-by and external attributes as stored, for
    // what the attribute bits leave out (the Unix mode of an entry made on
    // Unix, in the upper 16 bits).
    std::uint32_t versionMadeBy = 0;
    std::uint32_t externalAttributes = 0;

    bool IsFolder() const { return (attributes & kAttrFolder) != 0; }
};

// The name clean-up, repeated until nothing changes: a leading drive letter
// with colon and leading "/" or "\" are removed, and everything up to and
// including the last "\..\", "\../", "/../" or "/..\". The result is cut to
// 259 bytes and ends at the first zero byte of the raw name.
std::string CleanItemName(std::string_view raw);
// The same clean-up without the cut, to tell a name that is too long.
std::string CleanItemNameUncut(std::string_view raw);

// True when a raw item name (up to its first zero byte) ends in "/" or
// "\": such an item is a folder whatever its attributes say, as archive
// writers that leave the attributes 0 mark their folders.
bool IsFolderName(std::string_view raw);

// The part of a name after its last "/" or "\" (the whole name without one).
std::string_view ItemBaseName(std::string_view name);

// True when a base name may be used as a file name inside a folder: not
// empty, not "." or "..". Item names come from outside; callers that build
// a path from an item use its base name and check it with this first.
bool IsUsableBaseName(std::string_view baseName);

// Attribute bits from the version-made-by field and the external
// attributes: DOS-like hosts (0, 7, 11, 14) carry them in the low bits; for
// any other host the Unix mode in the upper 16 bits gives folder (bit 30)
// and read-only (bit 23, owner may write, clear); archive is always set.
std::uint32_t ItemAttributes(std::uint32_t versionMadeBy, std::uint32_t externalAttributes);
// The same, with the folder bit also set for a folder name (IsFolderName).
std::uint32_t ItemAttributes(std::uint32_t versionMadeBy, std::uint32_t externalAttributes,
                             std::string_view rawName);

// A DOS date and time (date in the upper 16 bits) read as local time.
FileTime FileTimeFromDosLocal(std::uint32_t dosDateTime);

// Replaces the times of an item by those that an extended-timestamp extra
// field ("UT", ID 0x5455) holds; other fields and damaged data are skipped.
void ApplyExtendedTimestamp(const unsigned char* extra, std::size_t size, PackageItem& item);

}  // namespace zqm
