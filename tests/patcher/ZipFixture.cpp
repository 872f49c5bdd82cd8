/*
 * Writes small zip archives through minizip, then edits their bytes in memory to get layouts that
 * the writer is not asked for. WriteZip makes the file; the other archive functions take its whole
 * content as a string. They find the end record, read the directory's start and entry count from
 * it, and walk the central entries. All multi-byte numbers go through the little-endian helpers.
 * UtField and DosDateTime build values for a ZipEntry before writing.
 */
#include "tests/patcher/ZipFixture.h"

#include <gtest/gtest.h>
#include <minizip/zip.h>
#include <zlib.h>

namespace fs = std::filesystem;

namespace zqm::test {

// Stops at the first entry that fails but still closes the archive, so the handle is released and
// a partial file can remain after false.
bool WriteZip(const fs::path& path, const std::vector<ZipEntry>& entries) {
    zipFile zip = zipOpen64(path.string().c_str(), APPEND_STATUS_CREATE);
    if (zip == nullptr) return false;
    bool ok = true;
    for (const ZipEntry& e : entries) {
        zip_fileinfo info{};
        info.dosDate = e.dosDateTime;
        info.external_fa = e.external;
        // Method 0 with level 0 stores the data as it is; the negative window bits ask zlib for
        // deflate data without a zlib header, as zip needs.
        const int rc = zipOpenNewFileInZip4_64(
            zip, e.name.c_str(), &info, e.extraLocal.empty() ? nullptr : e.extraLocal.data(),
            uInt(e.extraLocal.size()), e.extraCentral.empty() ? nullptr : e.extraCentral.data(),
            uInt(e.extraCentral.size()), nullptr, e.deflate ? Z_DEFLATED : 0,
            e.deflate ? Z_DEFAULT_COMPRESSION : 0, 0, -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY,
            nullptr, 0, e.madeBy, 0, 0);
        if (rc != ZIP_OK) {
            ok = false;
            break;
        }
        if (!e.data.empty() &&
            zipWriteInFileInZip(zip, e.data.data(), unsigned(e.data.size())) != ZIP_OK) {
            ok = false;
        }
        if (zipCloseFileInZip(zip) != ZIP_OK) ok = false;
        if (!ok) break;
    }
    if (zipClose(zip, nullptr) != ZIP_OK) ok = false;
    return ok;
}

namespace {

// Goes from the highest byte down: 34 12 gives 0x12, then 0x1234. The cast to an unsigned byte
// keeps values from 0x80 up from being sign-extended.
std::uint64_t GetLe(const std::string& bytes, std::size_t at, int n) {
    std::uint64_t v = 0;
    for (int i = n - 1; i >= 0; --i) v = (v << 8) | std::uint8_t(bytes[at + i]);
    return v;
}

void PutLe(std::string& bytes, std::size_t at, std::uint64_t v, int n) {
    for (int i = 0; i < n; ++i) bytes[at + i] = char((v >> (8 * i)) & 0xFF);
}

std::string Le(std::uint64_t v, int n) {
    std::string out(std::size_t(n), '\0');
    PutLe(out, 0, v, n);
    return out;
}

std::size_t EndRecord(const std::string& archive) {
    const std::size_t at = archive.rfind(std::string("PK\x05\x06", 4));
    EXPECT_NE(at, std::string::npos);
    return at;
}

}  // namespace

std::vector<std::size_t> CentralEntries(const std::string& archive) {
    const std::size_t end = EndRecord(archive);
    std::vector<std::size_t> entries;
    // Offset 16 of the end record holds the directory's start, offset 10 its entry count.
    std::size_t at = std::size_t(GetLe(archive, end + 16, 4));
    for (std::uint64_t i = 0, n = GetLe(archive, end + 10, 2); i < n; ++i) {
        entries.push_back(at);
        // An entry is 46 fixed bytes plus name, extra field and comment: a 5-byte name and a
        // 9-byte extra field give 60.
        at += 46 + GetLe(archive, at + 28, 2) + GetLe(archive, at + 30, 2) +
              GetLe(archive, at + 32, 2);
    }
    return entries;
}

std::string WithZip64Directory(const std::string& archive) {
    const std::size_t end = EndRecord(archive);
    const std::size_t start = std::size_t(GetLe(archive, end + 16, 4));
    std::string directory;
    for (std::size_t at : CentralEntries(archive)) {
        std::string entry =
            archive.substr(at, 46 + GetLe(archive, at + 28, 2) + GetLe(archive, at + 30, 2) +
                                   GetLe(archive, at + 32, 2));
        // Takes the real values before the next step overwrites them. The size 0x18 covers three
        // 8-byte numbers, so each entry grows by 28 bytes.
        const std::string field = std::string("\x01\x00\x18\x00", 4) + Le(GetLe(entry, 24, 4), 8) +
                                  Le(GetLe(entry, 20, 4), 8) + Le(GetLe(entry, 42, 4), 8);
        for (std::size_t offset : {20, 24, 42}) PutLe(entry, offset, 0xFFFFFFFF, 4);
        PutLe(entry, 30, GetLe(entry, 30, 2) + field.size(), 2);
        // The insert position is just past the name, hence before the old extra data.
        entry.insert(46 + GetLe(entry, 28, 2), field);
        directory += entry;
    }
    std::string record = archive.substr(end);
    // The directory still begins at the same offset, so its size is the one end record value to
    // change.
    PutLe(record, 12, directory.size(), 4);
    return archive.substr(0, start) + directory + record;
}

// Both indexes count from 0. The entry keeps its own name, and equal-length replacements leave all
// positions valid.
void PointEntryAt(std::string& archive, int entry, int target) {
    const std::vector<std::size_t> entries = CentralEntries(archive);
    const std::size_t to = entries[std::size_t(entry)];
    const std::size_t from = entries[std::size_t(target)];
    // Method, time, CRC and sizes (bytes 10 to 27) and the local header offset.
    archive.replace(to + 10, 18, archive.substr(from + 10, 18));
    archive.replace(to + 42, 4, archive.substr(from + 42, 4));
}

std::string UtField(std::uint8_t flags, const std::vector<std::uint32_t>& times) {
    std::string field;
    // Counts the flags byte and four bytes per time: two times give 9, written as 09 00.
    const std::size_t length = 1 + 4 * times.size();
    field += char(0x55);
    field += char(0x54);
    field += char(length & 0xFF);
    field += char(length >> 8);
    field += char(flags);
    for (std::uint32_t t : times) {
        for (int i = 0; i < 4; ++i) field += char((t >> (8 * i)) & 0xFF);
    }
    return field;
}

// Seconds are kept in steps of two, so 40 and 41 give the same value. For 2008-05-15 the date is
// 28<<9 | 5<<5 | 15 = 0x38AF.
std::uint32_t DosDateTime(int year, int month, int day, int hour, int minute, int second) {
    const std::uint32_t date = std::uint32_t(((year - 1980) << 9) | (month << 5) | day);
    const std::uint32_t time = std::uint32_t((hour << 11) | (minute << 5) | (second / 2));
    return (date << 16) | time;
}

}  // namespace zqm::test
