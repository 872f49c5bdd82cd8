/*
 * Checks how zip packages are opened, listed and unpacked, and how the buffer for unpacked data
 * grows. The tests build small archives with WriteZip or the zip tool, often change chosen bytes
 * of the result, and then go through the package functions: open a handle, ask item -1 for the
 * count, read the items by index, unpack to a file or to memory, close. ReadItems does the first
 * half and leaves the handle in the fixture, so a test that opens several archives must close it
 * and set it to null before the next one. Failed unpacking is checked twice, by its result code
 * and by what is left in the scratch folder.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "patcher/zip/PatchPackage.h"
#include "patcher/zip/UnzipBuffer.h"
#include "platform/Environment.h"
#include "tests/patcher/ZipFixture.h"
#include "tests/support/Files.h"
#include "tests/support/ScratchFolder.h"

namespace fs = std::filesystem;
using zqm::test::DosDateTime;
using zqm::test::ReadFile;
using zqm::test::UtField;
using zqm::test::WriteFile;
using zqm::test::WriteZip;
using zqm::test::ZipEntry;

namespace {

// The local time 09:03:40 is 12:03:40 in UTC, three hours later. Entries without a usable time
// field must give this value.
constexpr std::int64_t kDosAsUtc = 1211025820;  // 2008-05-17 09:03:40 at UTC-3

class PatchPackageTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Three hours west of UTC, no daylight saving: a DOS time read as
        // UTC instead of local time is off by three hours.
        zqm::platform::SetEnvironmentValue("TZ", "ZQM3");
        ::tzset();
    }

    // Opens an archive and reads every item; the handle stays open.
    std::vector<zqm::PackageItem> ReadItems(const fs::path& zip) {
        m_handle = zqm::OpenPackage(zip.string().c_str());
        EXPECT_NE(m_handle, nullptr);
        std::vector<zqm::PackageItem> items;
        // The ASSERT macros cannot be used in a function that returns a value, so a failed open is
        // reported above and left by hand here.
        if (m_handle == nullptr) return items;
        zqm::PackageItem count;
        EXPECT_EQ(zqm::GetPackageItem(m_handle, -1, &count), zqm::kPackageOk);
        for (int i = 0; i < count.index; ++i) {
            zqm::PackageItem item;
            EXPECT_EQ(zqm::GetPackageItem(m_handle, i, &item), zqm::kPackageOk) << i;
            items.push_back(item);
        }
        return items;
    }
    void TearDown() override {
        // Tests that close the handle themselves set it to null, which keeps it from being closed
        // twice.
        if (m_handle != nullptr) zqm::ClosePackage(m_handle);
    }

    zqm::test::ScratchFolder m_dir{"pkg"};
    zqm::PackageHandle m_handle = nullptr;
};

// Gives the place of a byte pattern that is about to be changed. The pattern must occur once,
// since a second match would mean that the change may hit the wrong record. The search goes on at
// the next byte, so overlapping matches are found too.
std::size_t FindOnce(const std::string& haystack, const std::string& needle) {
    const std::size_t at = haystack.find(needle);
    EXPECT_NE(at, std::string::npos);
    EXPECT_EQ(haystack.find(needle, at + 1), std::string::npos);
    return at;
}

// Overwrites four bytes, low byte first as zip headers store numbers: 100 becomes 64 00 00 00 in
// hexadecimal. The length of the archive stays the same, so other offsets in it remain valid.
void PutLe32(std::string& bytes, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = char((value >> (8 * i)) & 0xFF);
}

TEST_F(PatchPackageTest, AttributesFollowTheMadeByHost) {
    // The upper 16 bits of the external attributes hold the Unix mode, the low byte the DOS
    // attributes. Octal 0100644 is a regular file its owner may write, 0100444 one that nobody may
    // write, 040755 a folder.
    const std::uint32_t unixFile = 0100644u << 16, unixReadOnly = 0100444u << 16,
                        unixFolder = 040755u << 16;
    struct Case {
        const char* name;
        // The high byte of madeBy is the host: 0x0B14 is host 11, 0x031E host 3. In the expected
        // attributes 0x01 is read only, 0x10 folder and 0x20 archive. "unix/bare/" has mode 0, so
        // it is not writable (0x01), gets the archive bit (0x20) and is a folder by its name
        // (0x10), together 0x31.
        std::uint32_t madeBy, external, attributes;
    } cases[] = {
        {"dos/plain.txt", 0x0014, 0x20, 0x20},
        {"dos/ro.txt", 0x0014, 0x21, 0x21},
        {"dos/hidden_system.txt", 0x0014, 0x26, 0x26},
        {"dos/folder/", 0x0014, 0x10, 0x10},
        {"ntfs/ro.txt", 0x0B14, 0x01, 0x01},   // host 11
        {"vfat/folder/", 0x0E14, 0x10, 0x10},  // host 14
        {"unix/plain.txt", 0x031E, unixFile, 0x20},
        {"unix/ro.txt", 0x031E, unixReadOnly, 0x21},
        {"unix/folder/", 0x031E, unixFolder | 0x10, 0x30},
        // Host 3 ignores the DOS bits: a DOS folder bit alone is no folder.
        {"unix/dosbit.txt", 0x031E, unixReadOnly | 0x10, 0x21},
        // Another host (19, OS X) also reads the Unix mode.
        {"osx/plain.txt", 0x1314, unixFile, 0x20},
        // A name that ends in a separator is a folder whatever the
        // attributes say (Go's archive/zip leaves them 0).
        {"go/dir/", 0x0014, 0, 0x10},
        {"go\\win\\", 0x0014, 0, 0x10},
        {"unix/bare/", 0x031E, 0, 0x31},
    };
    std::vector<ZipEntry> entries;
    for (const Case& c : cases) {
        ZipEntry e;
        e.name = c.name;
        e.madeBy = c.madeBy;
        e.external = c.external;
        entries.push_back(e);
    }
    ASSERT_TRUE(WriteZip(m_dir / "attr.zip", entries));
    const auto items = ReadItems(m_dir / "attr.zip");
    ASSERT_EQ(items.size(), std::size(cases));
    for (std::size_t i = 0; i < items.size(); ++i) {
        // Items come in the order of the directory, which is the order in which WriteZip was given
        // the entries.
        EXPECT_EQ(items[i].index, int(i));
        EXPECT_STREQ(items[i].name, cases[i].name);
        EXPECT_EQ(items[i].attributes, cases[i].attributes) << cases[i].name;
        EXPECT_EQ(items[i].IsFolder(), (cases[i].attributes & 0x10) != 0) << cases[i].name;
        if (items[i].IsFolder()) {
            // A folder has nothing to unpack: the call is refused, and no file may appear at the
            // target path, which is checked after the loop.
            EXPECT_EQ(zqm::UnzipItem(m_handle, int(i), (m_dir / "folder.out").string().c_str()),
                      zqm::kPackageUnsupported)
                << cases[i].name;
        }
    }
    EXPECT_FALSE(fs::exists(m_dir / "folder.out"));
}

TEST_F(PatchPackageTest, TimesComeFromTheLocalDosTimeAndTheUtField) {
    // Three different times, so that a mixed-up field shows in the comparison.
    const std::uint32_t m = 1577934245, a = 1623053350, c = 1668258855;
    std::vector<ZipEntry> entries(5);
    entries[0].name = "no_ut.txt";
    entries[1].name = "ut_all.txt";  // as in a local header: all three times
    // The first argument is a set of flags: 1 for modification, 2 for access, 4 for creation. 7
    // announces all three, and the times follow in that order.
    entries[1].extraCentral = UtField(7, {m, a, c});
    entries[2].name = "ut_central.txt";  // as Info-ZIP's central copy: flags 7, one time
    entries[2].extraCentral = UtField(7, {m});
    entries[3].name = "ut_after_other.txt";  // "UT" behind another extra field
    // The bytes are an id "ux", the length 3 and three data bytes, 7 in all. The explicit length
    // is needed because the literal contains a zero byte. Flag 2 alone means the one time that
    // follows is the access time.
    entries[3].extraCentral = std::string("\x75\x78\x03\x00\x01\x02\x03", 7) + UtField(2, {a});
    entries[4].name = "ut_damaged.txt";  // length runs past the extra data
    // The field claims 9 bytes but 3 follow, so it must be ignored as a whole and the DOS time
    // used.
    entries[4].extraCentral = std::string("\x55\x54\x09\x00\x07\x01\x02", 7);
    // DOS times count in steps of two seconds; 40 is even and therefore survives exactly.
    for (ZipEntry& e : entries) e.dosDateTime = DosDateTime(2008, 5, 17, 9, 3, 40);
    ASSERT_TRUE(WriteZip(m_dir / "times.zip", entries));
    const auto items = ReadItems(m_dir / "times.zip");
    ASSERT_EQ(items.size(), 5u);
    auto unix = [](zqm::FileTime t) { return zqm::UnixFromFileTime(t); };
    for (int i : {0, 4}) {
        EXPECT_EQ(unix(items[i].modificationTime), kDosAsUtc) << i;
        EXPECT_EQ(unix(items[i].accessTime), kDosAsUtc) << i;
        EXPECT_EQ(unix(items[i].creationTime), kDosAsUtc) << i;
    }
    EXPECT_EQ(unix(items[1].modificationTime), m);
    EXPECT_EQ(unix(items[1].accessTime), a);
    EXPECT_EQ(unix(items[1].creationTime), c);
    // The flags announce three times but the data holds one. The modification time is taken from
    // it and the two others fall back to the DOS time.
    EXPECT_EQ(unix(items[2].modificationTime), m);
    EXPECT_EQ(unix(items[2].accessTime), kDosAsUtc);
    EXPECT_EQ(unix(items[2].creationTime), kDosAsUtc);
    // Without the modification flag this time falls back to the DOS time, although the field
    // itself is valid.
    EXPECT_EQ(unix(items[3].modificationTime), kDosAsUtc);
    EXPECT_EQ(unix(items[3].accessTime), a);
    // Windows file time of the Unix epoch.
    EXPECT_EQ(zqm::FileTimeFromUnix(0), 116444736000000000ULL);
}

TEST_F(PatchPackageTest, SizesAndExtraction) {
    const std::string text(5000, 'a');
    std::vector<ZipEntry> entries(3);
    entries[0].name = "packed.txt";
    entries[0].data = text;
    entries[1].name = "stored.bin";
    // The length is given because the data starts with a zero byte, which would end a plain C
    // string at once.
    entries[1].data = std::string("\x00\x01\x02zq\xff", 6);
    entries[1].deflate = false;
    entries[2].name = "empty.txt";
    ASSERT_TRUE(WriteZip(m_dir / "sizes.zip", entries));
    const auto items = ReadItems(m_dir / "sizes.zip");
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0].uncompressedSize, 5000u);
    // 5000 equal characters deflate to a few dozen bytes at most, whereas the stored item below
    // keeps the same size in both fields.
    EXPECT_LT(items[0].compressedSize, 100u);
    EXPECT_EQ(items[1].uncompressedSize, 6u);
    EXPECT_EQ(items[1].compressedSize, 6u);
    EXPECT_EQ(items[2].uncompressedSize, 0u);

    // Into a new file, then over an existing one; no temporary stays.
    const fs::path out = m_dir / "out.txt";
    EXPECT_EQ(zqm::UnzipItem(m_handle, 0, out.string().c_str()), zqm::kPackageOk);
    EXPECT_EQ(ReadFile(out), text);
    // The 6 bytes replace 5000, so nothing of the longer old content may remain behind them.
    EXPECT_EQ(zqm::UnzipItem(m_handle, 1, out.string().c_str()), zqm::kPackageOk);
    EXPECT_EQ(ReadFile(out), entries[1].data);
    EXPECT_EQ(zqm::UnzipItem(m_handle, 2, out.string().c_str()), zqm::kPackageOk);
    EXPECT_EQ(fs::file_size(out), 0u);
    // Back to an earlier item: the handle goes back in the directory.
    EXPECT_EQ(zqm::UnzipItem(m_handle, 0, out.string().c_str()), zqm::kPackageOk);
    EXPECT_EQ(ReadFile(out), text);

    zqm::UnzipBuffer& buffer = zqm::TheUnzipBuffer();
    // The buffer holds two zero bytes behind the requested size. They are still zero at 5000 and
    // 5001 after unpacking, so the item wrote its 5000 bytes and no more.
    ASSERT_TRUE(buffer.Request(5000));
    EXPECT_EQ(zqm::UnzipItemToMemory(m_handle, 0, buffer.Data(), buffer.Size()), zqm::kPackageOk);
    EXPECT_EQ(std::string(buffer.Text(), 5000), text);
    EXPECT_EQ(buffer.Data()[5000], 0);
    EXPECT_EQ(buffer.Data()[5001], 0);
    // One byte less than the item needs is refused rather than filled with a shortened item.
    EXPECT_NE(zqm::UnzipItemToMemory(m_handle, 0, buffer.Data(), 4999), zqm::kPackageOk);
    buffer.Release();

    // Indexes outside the archive and missing arguments are failures.
    zqm::PackageItem item;
    // With three items, index 3 is the first one past the end. Below zero, -1 is reserved for the
    // count, so -2 is the first bad index there.
    EXPECT_NE(zqm::GetPackageItem(m_handle, 3, &item), zqm::kPackageOk);
    EXPECT_NE(zqm::GetPackageItem(m_handle, -2, &item), zqm::kPackageOk);
    EXPECT_NE(zqm::GetPackageItem(nullptr, 0, &item), zqm::kPackageOk);
    EXPECT_NE(zqm::UnzipItem(m_handle, 3, out.string().c_str()), zqm::kPackageOk);
    // The two are sizes.zip and out.txt.
    EXPECT_EQ(std::distance(fs::directory_iterator(m_dir.Path()), fs::directory_iterator()), 2);
}

#ifndef _WIN32  // Linux only: archives made by Info-ZIP's zip through a shell
TEST_F(PatchPackageTest, Zip64EntriesKeepTheSizesOfTheirZip64Field) {
    const std::string packed(5000, 'z');
    const std::string stored = "stored bytes";
    // Info-ZIP with -fz: the central entry keeps the uncompressed size only
    // in its zip64 field, the local header both sizes.
    const fs::path src = m_dir / "src";
    fs::create_directories(src);
    WriteFile(src / "packed.txt", packed);
    WriteFile(src / "stored.bin", stored);
    // The quotes keep a folder name with spaces together for the shell. A result other than 0
    // means that cd or zip failed, and then there is no archive to test.
    ASSERT_EQ(
        std::system(("cd '" + src.string() +
                     "' && zip -q -fz ../fz.zip packed.txt && zip -q -fz -0 ../fz.zip stored.bin")
                        .c_str()),
        0);
    // Both sizes and the offset in the zip64 field (as Go writes it), also
    // behind a stub that stands before the archive.
    std::vector<ZipEntry> entries(3);
    entries[0].name = "packed.txt";
    entries[0].data = packed;
    entries[1].name = "stored.bin";
    entries[1].data = stored;
    entries[1].deflate = false;
    entries[2].name = "empty.txt";
    ASSERT_TRUE(WriteZip(m_dir / "plain.zip", entries));
    const std::string zip64 = zqm::test::WithZip64Directory(ReadFile(m_dir / "plain.zip"));
    WriteFile(m_dir / "go.zip", zip64);
    // The offsets inside the archive do not know of the 100 bytes in front, so they are 100 too
    // small here and the reader has to make up for the difference.
    WriteFile(m_dir / "stub.zip", std::string(100, 's') + zip64);
    // Zip64 end records behind an end record whose fields are not
    // saturated: the directory ends before the zip64 record.
    std::string unsaturated = ReadFile(m_dir / "fz.zip");
    const std::size_t end = unsaturated.rfind(std::string("PK\x05\x06", 4));
    // The four bytes at 16 in the end record are the offset of the directory. All ones say that
    // the real value stands in the zip64 record; the check makes sure that the tool wrote it so
    // before it is replaced.
    ASSERT_EQ(unsaturated.compare(end + 16, 4, "\xff\xff\xff\xff"), 0);
    // The first central header marks the start of the directory, so its position is the true
    // offset.
    PutLe32(unsaturated, end + 16, std::uint32_t(unsaturated.find(std::string("PK\x01\x02", 4))));
    WriteFile(m_dir / "unsaturated.zip", unsaturated);

    for (const char* name : {"fz.zip", "go.zip", "stub.zip", "unsaturated.zip"}) {
        const auto items = ReadItems(m_dir / name);
        // The zip tool's archive has two items, the others a third, empty one.
        ASSERT_GE(items.size(), 2u) << name;
        EXPECT_EQ(items[0].uncompressedSize, packed.size()) << name;
        EXPECT_LT(items[0].compressedSize, 100u) << name;
        EXPECT_EQ(items[1].uncompressedSize, stored.size()) << name;
        EXPECT_EQ(items[1].compressedSize, stored.size()) << name;
        const fs::path out = m_dir / "out";
        for (std::size_t i = 0; i < items.size(); ++i) {
            const std::string& expected = i == 0 ? packed : i == 1 ? stored : std::string();
            EXPECT_EQ(zqm::UnzipItem(m_handle, int(i), out.string().c_str()), zqm::kPackageOk)
                << name << " " << i;
            EXPECT_EQ(ReadFile(out), expected) << name << " " << i;
            // One byte more than needed, so that the empty item also gets a buffer with a real
            // address. The size passed on is still the exact one.
            std::vector<unsigned char> buffer(expected.size() + 1);
            EXPECT_EQ(zqm::UnzipItemToMemory(m_handle, int(i), buffer.data(), expected.size()),
                      zqm::kPackageOk);
            EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + std::ptrdiff_t(expected.size())),
                      expected);
        }
        // Removed so that the next archive has to create the file anew and cannot pass with
        // content left by this one.
        fs::remove(out);
        zqm::ClosePackage(m_handle);
        m_handle = nullptr;
    }

    // Their data is checked as any other item's.
    std::string damaged = zip64;
    // Turns the third byte of the stored text from "o" into "n". Sizes and headers stay right, so
    // the CRC is the one thing left that can tell.
    damaged[FindOnce(damaged, stored) + 2] ^= 0x01;
    WriteFile(m_dir / "damaged.zip", damaged);
    ReadItems(m_dir / "damaged.zip");
    EXPECT_EQ(zqm::UnzipItem(m_handle, 1, (m_dir / "out").string().c_str()),
              zqm::kPackageCrcFailed);
    // Damage in one item does not keep the others from being unpacked.
    EXPECT_EQ(zqm::UnzipItem(m_handle, 0, (m_dir / "out").string().c_str()), zqm::kPackageOk);
    fs::remove(m_dir / "out");
}
#endif

TEST_F(PatchPackageTest, EntriesThatShareOrOverlapALocalItemAreRefused) {
    using zqm::ItemRefusal;
    // Builds an archive and hands back its bytes for changing. w.zip is written over by the next
    // call, so the bytes must be taken from the result.
    auto archive = [this](const std::vector<ZipEntry>& entries) {
        EXPECT_TRUE(WriteZip(m_dir / "w.zip", entries));
        return ReadFile(m_dir / "w.zip");
    };
    ZipEntry a, b, zero, folder;
    a.name = "a.bin";
    a.data = std::string(4000, 'a');
    b.name = "b.bin";
    b.data = "b";
    zero.name = "zero.txt";
    folder.name = "dir/";
    folder.external = 0x10;

    // Central entry b names its own item but points at a's local header.
    std::string shared = archive({a, b});
    // Item b is reported for its name, which is not the one in a's local header, while a is
    // refused because another entry uses its data.
    zqm::test::PointEntryAt(shared, 1, 0);
    // Two entries of one name, one local item.
    ZipEntry a2 = a;
    std::string sameName = archive({a, a2});
    // The names agree here, so the overlap is the reason for both entries.
    zqm::test::PointEntryAt(sameName, 1, 0);
    // An item whose local header lies inside the data of another, stored,
    // item, named there as in the directory.
    ZipEntry inner;
    inner.name = "in.bin";
    inner.data = "inner data";
    inner.deflate = false;
    std::string innerLocal = archive({inner});
    // Cutting at the first central header leaves the local header and the data, that is, a
    // complete local item without a directory.
    innerLocal.resize(zqm::test::CentralEntries(innerLocal)[0]);
    ZipEntry outer;
    outer.name = "outer.bin";
    outer.data = "padding" + innerLocal;
    outer.deflate = false;
    std::string nested = archive({outer, inner});
    // The outer item is stored and comes first, so its data appears unchanged and the first match
    // is the copy inside it, not the item written after it.
    const std::size_t at = nested.find(innerLocal);
    // A central header keeps the offset of its local header at byte 42. The entry now points into
    // the outer item, where the name matches, so the overlap is all there is to find.
    PutLe32(nested, zqm::test::CentralEntries(nested)[1] + 42, std::uint32_t(at));

    struct Case {
        const char* what;
        std::string bytes;
        // One expected answer for each entry, in directory order. The "sound" archive has an empty
        // file and a folder between other items: items without data that lie next to their
        // neighbours are not overlaps.
        std::vector<ItemRefusal> refusals;
    } cases[] = {
        {"shared", shared, {ItemRefusal::kOverlaps, ItemRefusal::kLocalNameDiffers}},
        {"same name", sameName, {ItemRefusal::kOverlaps, ItemRefusal::kOverlaps}},
        {"nested", nested, {ItemRefusal::kOverlaps, ItemRefusal::kOverlaps}},
        {"sound",
         archive({zero, a, folder, b}),
         {ItemRefusal::kNone, ItemRefusal::kNone, ItemRefusal::kNone, ItemRefusal::kNone}},
    };
    const fs::path out = m_dir / "out.bin";
    for (const Case& c : cases) {
        WriteFile(m_dir / "case.zip", c.bytes);
        const auto items = ReadItems(m_dir / "case.zip");
        ASSERT_EQ(items.size(), c.refusals.size()) << c.what;
        for (std::size_t i = 0; i < items.size(); ++i) {
            std::string name;
            EXPECT_EQ(zqm::GetItemRefusal(m_handle, int(i), &name), c.refusals[i])
                << c.what << " " << i;
            EXPECT_EQ(name, items[i].name) << c.what << " " << i;
            if (c.refusals[i] == ItemRefusal::kNone) continue;
            // The refusal applies to unpacking as well, to a file and to memory, for both entries
            // involved and not just for the second one.
            EXPECT_EQ(zqm::UnzipItem(m_handle, int(i), out.string().c_str()), zqm::kPackageDamaged)
                << c.what << " " << i;
            std::vector<unsigned char> buffer(items[i].uncompressedSize + 1);
            EXPECT_EQ(zqm::UnzipItemToMemory(m_handle, int(i), buffer.data(), buffer.size()),
                      zqm::kPackageDamaged)
                << c.what << " " << i;
        }
        EXPECT_FALSE(fs::exists(out)) << c.what;
        zqm::ClosePackage(m_handle);
        m_handle = nullptr;
    }
}

TEST_F(PatchPackageTest, NamesOverTheLimitAreRefusedNotCut) {
    // 200 + 1 + 100 + 4 = 305 bytes, over the limit of 259.
    const std::string tooLong = std::string(200, 'A') + "/" + std::string(100, 'B') + ".txt";
    const std::string longest = "d/" + std::string(257, 'x');        // 259 bytes
    const std::string cleanedShort = "C:/" + std::string(258, 'y');  // 261 bytes, 258 once cleaned
    std::vector<ZipEntry> entries(3);
    entries[0].name = tooLong;
    entries[1].name = longest;
    entries[2].name = cleanedShort;
    for (ZipEntry& e : entries) e.data = "content";
    ASSERT_TRUE(WriteZip(m_dir / "long.zip", entries));
    const auto items = ReadItems(m_dir / "long.zip");
    ASSERT_EQ(items.size(), 3u);

    std::string name;
    EXPECT_EQ(zqm::GetItemRefusal(m_handle, 0, &name), zqm::ItemRefusal::kNameTooLong);
    EXPECT_EQ(name, tooLong);
    // The item record has room for a shortened name only; the full one comes from GetItemRefusal.
    // Unpacking is refused, so the short form cannot become a file name.
    EXPECT_EQ(std::string(items[0].name).size(), zqm::PackageItem::kMaxName);
    const fs::path out = m_dir / "out.txt";
    EXPECT_EQ(zqm::UnzipItem(m_handle, 0, out.string().c_str()), zqm::kPackageUnsupported);
    EXPECT_FALSE(fs::exists(out));
    // The limit is applied after cleaning: 261 bytes lose "C:/" and pass with 258, and a name of
    // exactly 259 bytes passes too.
    for (int i : {1, 2}) {
        EXPECT_EQ(zqm::GetItemRefusal(m_handle, i), zqm::ItemRefusal::kNone) << i;
        EXPECT_EQ(zqm::UnzipItem(m_handle, i, out.string().c_str()), zqm::kPackageOk) << i;
    }
    EXPECT_STREQ(items[1].name, longest.c_str());
}

TEST_F(PatchPackageTest, HostileNamesAreCleaned) {
    // A drive is a letter with a colon, so "1:x" stays as it is. A ".." goes away when separators
    // stand on both sides: "a/../../b" gives "b", but "../x" and "a/.." are left alone. The base
    // name is the part behind the last separator of either kind.
    struct Case {
        const char* raw;
        const char* clean;
        const char* base;
    } cases[] = {
        {"C:\\x", "x", "x"},
        {"c:/windows/x.dll", "windows/x.dll", "x.dll"},
        {"/abs", "abs", "abs"},
        {"\\\\server\\share\\f.txt", "server\\share\\f.txt", "f.txt"},
        {"a/../../b", "b", "b"},
        {"a\\..\\b", "b", "b"},
        {"x/..\\y\\../z", "z", "z"},
        {"D:\\/..\\..\\evil.exe", "evil.exe", "evil.exe"},
        {"dir/sub/file.sql", "dir/sub/file.sql", "file.sql"},
        {"1:x", "1:x", "1:x"},
        {"../x", "../x", "x"},
        {"a/..", "a/..", ".."},
        {"x/../", "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(zqm::CleanItemName(c.raw), c.clean) << c.raw;
        EXPECT_EQ(zqm::ItemBaseName(zqm::CleanItemName(c.raw)), c.base) << c.raw;
    }
    // Needed after cleaning, because "x/../" leaves an empty name and "a/.." the base name "..",
    // and neither can name a file.
    EXPECT_FALSE(zqm::IsUsableBaseName(""));
    EXPECT_FALSE(zqm::IsUsableBaseName("."));
    EXPECT_FALSE(zqm::IsUsableBaseName(".."));
    EXPECT_TRUE(zqm::IsUsableBaseName("..x"));
    // Names are bytes: high bytes pass unchanged; a long name is cut to 259.
    EXPECT_EQ(zqm::CleanItemName("\xec\x84\x9c\xbf.txt"), "\xec\x84\x9c\xbf.txt");
    EXPECT_EQ(zqm::CleanItemName(std::string(300, 'n')).size(), 259u);

    // The same through a real archive.
    std::vector<ZipEntry> entries;
    for (const char* raw : {"C:\\x", "/abs", "a/../../b", "a\\..\\b"}) {
        ZipEntry e;
        e.name = raw;
        entries.push_back(e);
    }
    ASSERT_TRUE(WriteZip(m_dir / "names.zip", entries));
    const auto items = ReadItems(m_dir / "names.zip");
    ASSERT_EQ(items.size(), 4u);
    // The item record already holds the cleaned name. Two different raw names can end up equal, as
    // the last two do, so the index and not the name identifies an item.
    EXPECT_STREQ(items[0].name, "x");
    EXPECT_STREQ(items[1].name, "abs");
    EXPECT_STREQ(items[2].name, "b");
    EXPECT_STREQ(items[3].name, "b");
}

TEST_F(PatchPackageTest, DamagedArchivesAreFailures) {
    std::vector<ZipEntry> entries(2);
    entries[0].name = "one.txt";
    entries[0].data = std::string(3000, 'x');
    entries[1].name = "two.txt";
    entries[1].data = "two";
    ASSERT_TRUE(WriteZip(m_dir / "good.zip", entries));
    const std::string good = ReadFile(m_dir / "good.zip");

    // Cut anywhere: no end record left, or a directory that runs short.
    for (std::size_t keep : {std::size_t(0), std::size_t(10), good.size() / 2, good.size() - 30}) {
        WriteFile(m_dir / "cut.zip", good.substr(0, keep));
        zqm::PackageHandle h = zqm::OpenPackage((m_dir / "cut.zip").string().c_str());
        // A refused open already is the failure looked for. If the open succeeds, the count, an
        // item or its unpacking must fail instead.
        if (h == nullptr) continue;
        zqm::PackageItem item;
        bool failed = zqm::GetPackageItem(h, -1, &item) != zqm::kPackageOk;
        for (int i = 0; !failed && i < item.index; ++i) {
            zqm::PackageItem each;
            failed = zqm::GetPackageItem(h, i, &each) != zqm::kPackageOk ||
                     zqm::UnzipItem(h, i, (m_dir / "cut.out").string().c_str()) != zqm::kPackageOk;
        }
        zqm::ClosePackage(h);
        EXPECT_TRUE(failed) << "kept " << keep << " bytes";
    }
    EXPECT_FALSE(fs::exists(m_dir / "cut.out"));

    // A central directory entry whose signature is damaged.
    std::string badDirectory = good;
    badDirectory[good.find(std::string("PK\x01\x02", 4))] = 'X';
    WriteFile(m_dir / "baddir.zip", badDirectory);
    zqm::PackageHandle h = zqm::OpenPackage((m_dir / "baddir.zip").string().c_str());
    // Both outcomes are accepted: the damage may be noticed on opening or when the first item is
    // read.
    if (h != nullptr) {
        zqm::PackageItem item;
        EXPECT_NE(zqm::GetPackageItem(h, 0, &item), zqm::kPackageOk);
        zqm::ClosePackage(h);
    }

    // Not a zip archive at all; a missing file.
    WriteFile(m_dir / "text.zip", "this is not a zip archive\n");
    EXPECT_EQ(zqm::OpenPackage((m_dir / "text.zip").string().c_str()), nullptr);
    EXPECT_EQ(zqm::OpenPackage((m_dir / "missing.zip").string().c_str()), nullptr);
    EXPECT_EQ(zqm::OpenPackage(""), nullptr);
}

TEST_F(PatchPackageTest, CrcFailureAndLyingSizesLeaveNoFile) {
    const std::string payload = "stored payload of the patch item";
    ZipEntry e;
    e.name = "item.txt";
    e.data = payload;
    e.deflate = false;
    ASSERT_TRUE(WriteZip(m_dir / "good.zip", {e}));
    const std::string good = ReadFile(m_dir / "good.zip");
    const std::size_t data = FindOnce(good, payload);
    const std::size_t local = FindOnce(good, std::string("PK\x03\x04", 4));
    const std::size_t central = FindOnce(good, std::string("PK\x01\x02", 4));

    std::string crc = good;
    // Changes one letter from "r" to "R"; the length stays the same, so the CRC has to catch it.
    crc[data + 3] ^= 0x20;
    std::string longer = good;  // declares more data than it has
    // The uncompressed size stands at byte 22 of the local header and at byte 24 of the central
    // one. Both are changed alike, so that the headers agree and the false size itself is tested.
    PutLe32(longer, local + 22, 100);
    PutLe32(longer, central + 24, 100);
    std::string shorter = good;  // declares less data than it has
    // 10 of the 32 payload bytes are declared. The CRC in the headers belongs to all 32 and cannot
    // match the shortened data, hence a CRC failure and not a size mismatch.
    PutLe32(shorter, local + 22, 10);
    PutLe32(shorter, central + 24, 10);

    ZipEntry big;
    big.name = "big.txt";
    big.data = std::string(4000, 'q');
    ASSERT_TRUE(WriteZip(m_dir / "big.zip", {big}));
    std::string deflatedShorter = ReadFile(m_dir / "big.zip");
    // The same for deflated data, where 4000 bytes would come out of the stream but 1000 are
    // declared.
    PutLe32(deflatedShorter, FindOnce(deflatedShorter, std::string("PK\x03\x04", 4)) + 22, 1000);
    PutLe32(deflatedShorter, FindOnce(deflatedShorter, std::string("PK\x01\x02", 4)) + 24, 1000);

    struct Case {
        const char* what;
        const std::string* bytes;
        int expected;
    } cases[] = {
        {"crc", &crc, zqm::kPackageCrcFailed},
        {"longer", &longer, zqm::kPackageSizeMismatch},
        {"shorter", &shorter, zqm::kPackageCrcFailed},
        {"deflated shorter", &deflatedShorter, zqm::kPackageCrcFailed},
    };
    const fs::path existing = m_dir / "existing.txt";
    for (const Case& c : cases) {
        WriteFile(m_dir / "bad.zip", *c.bytes);
        WriteFile(existing, "old content");
        zqm::PackageHandle h = zqm::OpenPackage((m_dir / "bad.zip").string().c_str());
        ASSERT_NE(h, nullptr) << c.what;
        zqm::PackageItem item;
        ASSERT_EQ(zqm::GetPackageItem(h, 0, &item), zqm::kPackageOk) << c.what;
        EXPECT_EQ(zqm::UnzipItem(h, 0, (m_dir / "new.txt").string().c_str()), c.expected) << c.what;
        EXPECT_FALSE(fs::exists(m_dir / "new.txt")) << c.what;
        // A failed unpack must leave an existing target as it was. Writing straight into the
        // target would have destroyed the old content before the CRC could be compared.
        EXPECT_EQ(zqm::UnzipItem(h, 0, existing.string().c_str()), c.expected) << c.what;
        EXPECT_EQ(ReadFile(existing), "old content") << c.what;
        std::vector<unsigned char> buffer(item.uncompressedSize + 1);
        EXPECT_NE(zqm::UnzipItemToMemory(h, 0, buffer.data(), item.uncompressedSize),
                  zqm::kPackageOk)
            << c.what;
        zqm::ClosePackage(h);
        // Only the archive and the untouched file: no temporary left over.
        EXPECT_EQ(std::distance(fs::directory_iterator(m_dir.Path()), fs::directory_iterator()), 4)
            << c.what;
    }
    // The undamaged archive extracts.
    zqm::PackageHandle h = zqm::OpenPackage((m_dir / "good.zip").string().c_str());
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(zqm::UnzipItem(h, 0, (m_dir / "new.txt").string().c_str()), zqm::kPackageOk);
    EXPECT_EQ(ReadFile(m_dir / "new.txt"), payload);
    zqm::ClosePackage(h);
}

TEST_F(PatchPackageTest, RandomDamageNeverCrashesNorLeavesFiles) {
    std::vector<ZipEntry> entries(3);
    entries[0].name = "deflated.txt";
    entries[0].data = std::string(2000, 'd') + "tail";
    entries[0].extraCentral = UtField(1, {1577934245});
    entries[1].name = "stored.bin";
    entries[1].data = "stored bytes";
    entries[1].deflate = false;
    entries[2].name = "dir/";
    entries[2].external = 0x10;
    ASSERT_TRUE(WriteZip(m_dir / "good.zip", entries));
    const std::string good = ReadFile(m_dir / "good.zip");
    // A fixed seed makes each run damage the same bytes, so a failing round can be repeated.
    std::uint32_t seed = 12345;
    auto next = [&seed]() {
        // Unsigned arithmetic wraps at 32 bits by definition. The low 8 bits of such a generator
        // repeat quickly and are dropped.
        seed = seed * 1103515245u + 12345u;
        return seed >> 8;
    };
    const fs::path out = m_dir / "out.bin";
    for (int round = 0; round < 300; ++round) {
        std::string bytes = good;
        const int flips = 1 + int(next() % 4);
        // The right side of an assignment is evaluated first, so the new byte is drawn before its
        // position. It may equal the old byte, in which case this step changes nothing.
        for (int f = 0; f < flips; ++f) bytes[next() % bytes.size()] = char(next());
        WriteFile(m_dir / "bad.zip", bytes);
        zqm::PackageHandle h = zqm::OpenPackage((m_dir / "bad.zip").string().c_str());
        if (h == nullptr) continue;
        zqm::PackageItem count;
        if (zqm::GetPackageItem(h, -1, &count) == zqm::kPackageOk) {
            // The count comes from damaged data and may be huge; the good archive has three items,
            // so 8 is plenty.
            for (int i = 0; i < std::min(count.index, 8); ++i) {
                zqm::PackageItem item;
                if (zqm::GetPackageItem(h, i, &item) != zqm::kPackageOk) continue;
                EXPECT_LE(std::string(item.name).size(), zqm::PackageItem::kMaxName);
                if (zqm::UnzipItem(h, i, out.string().c_str()) == zqm::kPackageOk) {
                    // No content is compared, because damage may hit a field the unpacker does not
                    // need. What must hold on success is that the file has the size the item
                    // declares.
                    EXPECT_EQ(fs::file_size(out), item.uncompressedSize);
                }
                // A damaged header can declare gigabytes, so the memory test is kept to small
                // sizes.
                if (item.uncompressedSize <= 4096) {
                    std::vector<unsigned char> buffer(item.uncompressedSize + 1);
                    // The result does not matter: damaged data may fail or succeed, but it must
                    // not write past the given size.
                    zqm::UnzipItemToMemory(h, i, buffer.data(), item.uncompressedSize);
                }
            }
        }
        zqm::ClosePackage(h);
        // Removing a file that does not exist is no error, so this also works when nothing was
        // unpacked. It has to come before the count below.
        fs::remove(out);
        // Nothing but the two archives: no temporary left beside the output.
        EXPECT_EQ(std::distance(fs::directory_iterator(m_dir.Path()), fs::directory_iterator()), 2)
            << "round " << round;
    }
}

#ifndef _WIN32  // Linux only: archives made by Info-ZIP's zip through a shell
TEST_F(PatchPackageTest, ArchivesFromTheZipTool) {
    // Info-ZIP on Unix: host 3, "UT" and "ux" fields; -X leaves them out and
    // keeps only the DOS time, rounded to an even second.
    const fs::path src = m_dir / "src";
    fs::create_directories(src / "folder");
    WriteFile(src / "ro.txt", "read only");
    WriteFile(src / "rw.txt", "writable");
    // Without the owner's write permission the archive records a mode that must show up as read
    // only.
    fs::permissions(src / "ro.txt", fs::perms::owner_read | fs::perms::group_read);
    const std::time_t when = 1211025821;  // odd second
    const std::string touch = "touch -d @" + std::to_string(when) + " ro.txt rw.txt";
    const std::string cd = "cd '" + src.string() + "' && ";
    // The times are set before the files are packed. The tools inherit the environment and with it
    // the zone from SetUp, so the DOS times are written in the zone in which they are read back.
    ASSERT_EQ(std::system((cd + touch +
                           " && zip -q -r ../ut.zip folder ro.txt rw.txt && zip -q -r -X "
                           "../nout.zip folder ro.txt rw.txt")
                              .c_str()),
              0);

    for (const char* name : {"ut.zip", "nout.zip"}) {
        const bool withUt = std::string(name) == "ut.zip";
        zqm::PackageHandle h = zqm::OpenPackage((m_dir / name).string().c_str());
        ASSERT_NE(h, nullptr);
        zqm::PackageItem count;
        ASSERT_EQ(zqm::GetPackageItem(h, -1, &count), zqm::kPackageOk);
        // The folder, ro.txt and rw.txt, in the order of the command line.
        ASSERT_EQ(count.index, 3);
        zqm::PackageItem folder, ro, rw;
        ASSERT_EQ(zqm::GetPackageItem(h, 0, &folder), zqm::kPackageOk);
        ASSERT_EQ(zqm::GetPackageItem(h, 1, &ro), zqm::kPackageOk);
        ASSERT_EQ(zqm::GetPackageItem(h, 2, &rw), zqm::kPackageOk);
        EXPECT_STREQ(folder.name, "folder/");
        EXPECT_EQ(folder.attributes, zqm::kAttrFolder | zqm::kAttrArchive) << name;
        EXPECT_EQ(ro.attributes, zqm::kAttrReadOnly | zqm::kAttrArchive) << name;
        EXPECT_EQ(rw.attributes, zqm::kAttrArchive) << name;
        // The UT field keeps the odd second 1211025821. The DOS time alone can hold only even
        // seconds and is rounded up to 1211025822.
        EXPECT_EQ(zqm::UnixFromFileTime(rw.modificationTime), withUt ? when : when + 1) << name;
        EXPECT_NE(zqm::UnzipItem(h, 0, (m_dir / "folder.out").string().c_str()), zqm::kPackageOk);
        EXPECT_EQ(zqm::UnzipItem(h, 1, (m_dir / "ro.out").string().c_str()), zqm::kPackageOk);
        EXPECT_EQ(ReadFile(m_dir / "ro.out"), "read only");
        zqm::ClosePackage(h);
    }
}
#endif

// A package opened again in the same version takes its directory as read
// before; a package written over (same size, same file) is read anew, and
// so is one changed in place, whose local headers differ.
TEST_F(PatchPackageTest, ADirectoryReadBeforeServesOnlyTheSameVersion) {
    // The data contains the entry's name, so names or offsets taken from an outdated directory
    // show up in the content too.
    const auto write = [this](const std::string& a, const std::string& b) {
        ZipEntry first;
        first.name = a;
        first.data = "data of " + a;
        ZipEntry second;
        second.name = b;
        second.data = "data of " + b;
        ASSERT_TRUE(WriteZip(m_dir / "p.zip", {first, second}));
    };
    // Opens, reads, unpacks and closes the package once, so each call is a complete new use of the
    // file.
    const auto names = [this] {
        std::vector<std::string> out;
        for (const zqm::PackageItem& item : ReadItems(m_dir / "p.zip")) {
            out.push_back(item.name);
            std::string data(item.uncompressedSize, '\0');
            EXPECT_EQ(zqm::UnzipItemToMemory(m_handle, item.index, data.data(), data.size()),
                      zqm::kPackageOk);
            EXPECT_EQ(data, "data of " + out.back());
        }
        zqm::ClosePackage(m_handle);
        m_handle = nullptr;
        return out;
    };
    write("one.txt", "two.txt");
    // Only a file whose last change is a second old is kept.
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    EXPECT_EQ(names(), (std::vector<std::string>{"one.txt", "two.txt"}));
    // The second pass must give the same names and data as the first, whether the directory is
    // read again or remembered.
    EXPECT_EQ(names(), (std::vector<std::string>{"one.txt", "two.txt"}));

    // Names that differ only in case keep the lengths equal, so neither the size nor the path
    // tells this version from the one before.
    write("ONE.txt", "TWO.txt");  // same sizes, same file, changed at once
    EXPECT_EQ(names(), (std::vector<std::string>{"ONE.txt", "TWO.txt"}));

    // Changed in place: only the first local header's name.
    std::string bytes = ReadFile(m_dir / "p.zip");
    // The fixed part of a local header is 30 bytes, so this is the first letter of the first name:
    // the header now says "oNE.txt" and the directory still "ONE.txt".
    bytes[30] = 'o';
    WriteFile(m_dir / "p.zip", bytes);
    m_handle = zqm::OpenPackage((m_dir / "p.zip").string().c_str());
    ASSERT_NE(m_handle, nullptr);
    // The mismatch must be reported for this version, even though the same directory was read just
    // before from the unchanged file.
    EXPECT_EQ(zqm::GetItemRefusal(m_handle, 0), zqm::ItemRefusal::kLocalNameDiffers);
}

TEST(UnzipBufferTest, GrowsOnlyWhenAskedForMoreAndAlwaysEndsInTwoZeros) {
    zqm::UnzipBuffer buffer;
    ASSERT_TRUE(buffer.Request(10));
    // Fills the 10 requested bytes and the two behind them, so that zeros found later must have
    // been written by a new Request.
    std::fill(buffer.Data(), buffer.Data() + 12, 0xAA);
    unsigned char* first = buffer.Data();
    ASSERT_TRUE(buffer.Request(4));  // fits: same allocation, new terminator
    // The pointer stays the same when the request fits, and the capacity stays at the larger size
    // instead of shrinking to 4.
    EXPECT_EQ(buffer.Data(), first);
    EXPECT_EQ(buffer.Capacity(), 10u);
    EXPECT_EQ(buffer.Data()[4], 0);
    EXPECT_EQ(buffer.Data()[5], 0);
    ASSERT_TRUE(buffer.Request(10));
    EXPECT_EQ(buffer.Data()[10], 0);
    EXPECT_EQ(buffer.Data()[11], 0);
    // A request for nothing succeeds and still provides the end mark, so the text reads as empty.
    ASSERT_TRUE(buffer.Request(0));
    EXPECT_EQ(buffer.Data()[0], 0);
    // Too large a request fails and also gives up the old memory, so pointers taken from Data
    // before it are no longer valid.
    EXPECT_FALSE(buffer.Request(zqm::UnzipBuffer::kMaxRequest + 1));
    EXPECT_EQ(buffer.Data(), nullptr);
    // A failed request does not spoil the object; the next one allocates again, with the capacity
    // that was asked for.
    ASSERT_TRUE(buffer.Request(100));
    EXPECT_EQ(buffer.Capacity(), 100u);
    buffer.Release();
    EXPECT_EQ(buffer.Data(), nullptr);
}

}  // namespace
