#include "patcher/zip/PackageItem.h"

#include <ctime>

namespace zqm {

namespace {

constexpr FileTime kUnixEpochAsFileTime = 116444736000000000ULL;
constexpr FileTime kTicksPerSecond = 10000000ULL;

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool IsDosHost(std::uint32_t host) { return host == 0 || host == 7 || host == 11 || host == 14; }

std::uint32_t ReadLe16(const unsigned char* p) { return p[0] | (std::uint32_t(p[1]) << 8); }

std::uint32_t ReadLe32(const unsigned char* p) {
    return p[0] | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) |
           (std::uint32_t(p[3]) << 24);
}

}  // namespace

FileTime FileTimeFromUnix(std::int64_t seconds) {
    const std::int64_t ticks = seconds * std::int64_t(kTicksPerSecond);
    return FileTime(std::int64_t(kUnixEpochAsFileTime) + ticks);
}

std::int64_t UnixFromFileTime(FileTime time) {
    // Signed arithmetic makes times before 1970 negative. The division truncates towards zero, so
    // half a second before the epoch gives 0.
    return (std::int64_t(time) - std::int64_t(kUnixEpochAsFileTime)) /
           std::int64_t(kTicksPerSecond);
}

std::string CleanItemName(std::string_view raw) {
    return CleanItemNameUncut(raw).substr(0, PackageItem::kMaxName);
}

std::string CleanItemNameUncut(std::string_view raw) {
    const std::size_t nul = raw.find('\0');
    if (nul != std::string_view::npos) raw = raw.substr(0, nul);
    static constexpr std::string_view kParentPatterns[] = {"\\..\\", "\\../", "/../", "/..\\"};
    for (;;) {
        if (raw.size() >= 2 && raw[1] == ':' && IsAsciiLetter(raw[0])) {
            raw.remove_prefix(2);
            continue;
        }
        if (!raw.empty() && IsSeparator(raw[0])) {
            raw.remove_prefix(1);
            continue;
        }
        std::size_t cut = std::string_view::npos;
        for (std::string_view pattern : kParentPatterns) {
            const std::size_t at = raw.rfind(pattern);
            if (at != std::string_view::npos &&
                (cut == std::string_view::npos || at + pattern.size() > cut)) {
                cut = at + pattern.size();
            }
        }
        if (cut == std::string_view::npos) break;
        raw.remove_prefix(cut);
    }
    return std::string(raw);
}

bool IsFolderName(std::string_view raw) {
    raw = raw.substr(0, raw.find('\0'));
    return !raw.empty() && IsSeparator(raw.back());
}

std::string_view ItemBaseName(std::string_view name) {
    const std::size_t at = name.find_last_of("/\\");
    return at == std::string_view::npos ? name : name.substr(at + 1);
}

bool IsUsableBaseName(std::string_view baseName) {
    // The explicit length 3 keeps the zero byte in the set; without it the view would end before
    // that byte.
    return !baseName.empty() && baseName != "." && baseName != ".." &&
           baseName.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

std::uint32_t ItemAttributes(std::uint32_t versionMadeBy, std::uint32_t externalAttributes) {
    const std::uint32_t host = (versionMadeBy >> 8) & 0xFF;
    if (IsDosHost(host)) {
        return externalAttributes &
               (kAttrReadOnly | kAttrHidden | kAttrSystem | kAttrFolder | kAttrArchive);
    }
    // Mode 0100644 (0x81A40000) gives 0x20, archive only; mode 040755 (0x41ED0000) gives 0x30,
    // archive and folder.
    std::uint32_t attributes = kAttrArchive;
    if ((externalAttributes & 0x40000000u) != 0) attributes |= kAttrFolder;
    if ((externalAttributes & 0x00800000u) == 0) attributes |= kAttrReadOnly;
    return attributes;
}

std::uint32_t ItemAttributes(std::uint32_t versionMadeBy, std::uint32_t externalAttributes,
                             std::string_view rawName) {
    const std::uint32_t attributes = ItemAttributes(versionMadeBy, externalAttributes);
    return IsFolderName(rawName) ? attributes | kAttrFolder : attributes;
}

FileTime FileTimeFromDosLocal(std::uint32_t dosDateTime) {
    const std::uint32_t date = dosDateTime >> 16;
    const std::uint32_t time = dosDateTime & 0xFFFF;
    std::tm tm{};
    // DOS years count from 1980 and tm years from 1900, hence 80; seconds are stored halved.
    // 0x58216000 is 2024-01-01 12:00:00: year field 44, month 1, day 1, hour 12.
    tm.tm_year = int((date >> 9) & 0x7F) + 80;
    tm.tm_mon = int((date >> 5) & 0x0F) - 1;
    tm.tm_mday = int(date & 0x1F);
    tm.tm_hour = int((time >> 11) & 0x1F);
    tm.tm_min = int((time >> 5) & 0x3F);
    tm.tm_sec = int(time & 0x1F) * 2;
    // Lets mktime decide whether daylight saving time applied on that date.
    tm.tm_isdst = -1;
    const std::time_t t = std::mktime(&tm);
    if (t == std::time_t(-1)) return 0;
    return FileTimeFromUnix(std::int64_t(t));
}

void ApplyExtendedTimestamp(const unsigned char* extra, std::size_t size, PackageItem& item) {
    std::size_t pos = 0;
    // Each field is a 2-byte ID, a 2-byte length and that many data bytes; the condition
    // guarantees that the 4-byte header can be read.
    while (extra != nullptr && pos + 4 <= size) {
        const std::uint32_t id = ReadLe16(extra + pos);
        const std::size_t length = ReadLe16(extra + pos + 2);
        const unsigned char* data = extra + pos + 4;
        if (pos + 4 + length > size) return;  // damaged field list
        if (id == 0x5455 && length >= 1) {
            // Flags, then the times that they announce in the order
            // modification, access, creation; the central directory's copy
            // usually holds only the modification time.
            const std::uint32_t flags = data[0];
            // Times start after the flags byte. With flags 3 and length 5, the modification time
            // is read, but an access time would end at 9, so the loop stops and the item keeps its
            // earlier access time.
            std::size_t at = 1;
            FileTime* targets[3] = {&item.modificationTime, &item.accessTime, &item.creationTime};
            for (int bit = 0; bit < 3; ++bit) {
                if ((flags & (1u << bit)) == 0) continue;
                if (at + 4 > length) break;
                *targets[bit] = FileTimeFromUnix(std::int64_t(ReadLe32(data + at)));
                at += 4;
            }
            return;
        }
        pos += 4 + length;
    }
}

}  // namespace zqm
