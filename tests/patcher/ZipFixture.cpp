/*
 * Builds real archives and scratch folders for tests. WriteZip feeds each entry through minizip in
 * open, write, close order, and takes its extra fields and DOS time as ready-made values, which
 * UtField and DosDateTime can produce. TempFolder owns a directory for its own lifetime, while
 * ReadFile and WriteFile move whole files as raw bytes.
 */
#include "tests/patcher/ZipFixture.h"

#include <gtest/gtest.h>
#include <minizip/zip.h>
#include <unistd.h>
#include <zlib.h>

#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace zqm::test {

bool WriteZip(const fs::path& path, const std::vector<ZipEntry>& entries) {
    zipFile zip = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
    if (zip == nullptr) return false;
    bool ok = true;
    for (const ZipEntry& e : entries) {
        zip_fileinfo info{};
        info.dosDate = e.dosDateTime;
        info.external_fa = e.external;
        // Method 0 stores the data uncompressed, and negative window bits select raw deflate
        // without a zlib header, as zip entries require.
        const int rc = zipOpenNewFileInZip4_64(
            zip, e.name.c_str(), &info, e.extraLocal.empty() ? nullptr : e.extraLocal.data(),
            uInt(e.extraLocal.size()), e.extraCentral.empty() ? nullptr : e.extraCentral.data(),
            uInt(e.extraCentral.size()), nullptr, e.deflate ? Z_DEFLATED : 0,
            e.deflate ? Z_DEFAULT_COMPRESSION : 0, 0, -MAX_WBITS, DEF_MEM_LEVEL,
            Z_DEFAULT_STRATEGY, nullptr, 0, e.madeBy, 0, 0);
        if (rc != ZIP_OK) {
            ok = false;
            break;
        }
        if (!e.data.empty() && zipWriteInFileInZip(zip, e.data.data(), unsigned(e.data.size())) != ZIP_OK) {
            ok = false;
        }
        // The entry is closed even after a failed write; a failed open breaks out earlier because
        // there is no entry to close.
        if (zipCloseFileInZip(zip) != ZIP_OK) ok = false;
        if (!ok) break;
    }
    // Runs on failure too, since it releases the handle; a false result can therefore leave a
    // partial archive on disk.
    if (zipClose(zip, nullptr) != ZIP_OK) ok = false;
    return ok;
}

std::string UtField(std::uint8_t flags, const std::vector<std::uint32_t>& times) {
    std::string field;
    // Counts the flag byte plus four bytes per time, not the four header bytes: two times give 9,
    // written as 09 00.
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

std::uint32_t DosDateTime(int year, int month, int day, int hour, int minute, int second) {
    // For 2008-05-15 09:03:40 the date is 28<<9 | 5<<5 | 15 = 0x38AF and the time 9<<11 | 3<<5 |
    // 20 = 0x4874. Seconds are halved, so odd ones round down. Ranges are not checked, and years
    // must start at 1980.
    const std::uint32_t date = std::uint32_t(((year - 1980) << 9) | (month << 5) | day);
    const std::uint32_t time = std::uint32_t((hour << 11) | (minute << 5) | (second / 2));
    return (date << 16) | time;
}

std::string ReadFile(const fs::path& path) {
    // A file that cannot be opened reads as an empty string, the same as an empty file.
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void WriteFile(const fs::path& path, const std::string& data) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << data;
}

TempFolder::TempFolder(const std::string& prefix) {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    m_path = fs::temp_directory_path() /
             (prefix + "_" + std::to_string(::getpid()) + "_" +
              (info != nullptr ? std::string(info->test_suite_name()) + "." + info->name() : ""));
    // Clears leftovers under the same name. Two folders with one prefix in the same test share a
    // path, so the second would wipe the first.
    fs::remove_all(m_path);
    fs::create_directories(m_path);
}

TempFolder::~TempFolder() {
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    fs::remove_all(m_path, ec);
}

}  // namespace zqm::test
