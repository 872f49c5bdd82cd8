#pragma once
// Test helpers: real zip archives written with minizip's writer, with full
// control over the made-by host, the external attributes, the DOS time and
// the extra fields.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace zqm::test {

struct ZipEntry {
    std::string name;
    std::string data;
    std::uint32_t madeBy = 0x0014;  // host 0 (MS-DOS), version 2.0
    std::uint32_t external = 0x20;
    std::uint32_t dosDateTime = 0x38AF4874;  // 2008-05-15 09:03:40
    std::string extraLocal;
    std::string extraCentral;
    bool deflate = true;
};

// Writes the entries as a zip archive; false when minizip refuses.
bool WriteZip(const std::filesystem::path& path, const std::vector<ZipEntry>& entries);

// The file positions of the central directory entries of a written archive
// (one end record, no zip64 records).
std::vector<std::size_t> CentralEntries(const std::string& archive);

// Rewrites the central directory as writers of zip64 archives do (Go's
// archive/zip, for one): every entry's sizes and local header offset set to
// 0xFFFFFFFF, and the values in a zip64 extra field (ID 0x0001) put before
// its other extra fields; the end record follows the longer directory.
std::string WithZip64Directory(const std::string& archive);

// Points central entry `entry` at the local item of entry `target` (its
// local header offset, method, CRC and sizes), as a directory whose entries
// share one local item does.
void PointEntryAt(std::string& archive, int entry, int target);

// An extended-timestamp extra field ("UT") with the given flags and times.
std::string UtField(std::uint8_t flags, const std::vector<std::uint32_t>& times);

// A DOS date and time, date in the upper 16 bits.
std::uint32_t DosDateTime(int year, int month, int day, int hour, int minute, int second);

}  // namespace zqm::test
