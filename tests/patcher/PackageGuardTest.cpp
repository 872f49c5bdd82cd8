// The guards in front of every loop over a package's items: a count that
// disagrees with the directory, items too large to read into memory, names
// that would break a log line, and leftovers of an interrupted extraction.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "patcher/base/BaseFolder.h"
#include "patcher/config/PackageCheck.h"
#include "patcher/config/PatchInfoParser.h"
#include "patcher/db/DatabaseList.h"
#include "patcher/db/DatabaseTable.h"
#include "patcher/log/PatchLog.h"
#include "patcher/zip/ExtractionTemporaries.h"
#include "patcher/zip/MemoryItemLimit.h"
#include "platform/Environment.h"
#include "tests/patcher/ZipFixture.h"
#include "tests/support/Files.h"
#include "tests/support/ScratchFolder.h"

namespace fs = std::filesystem;
using zqm::test::ReadFile;
using zqm::test::WriteFile;
using zqm::test::WriteZip;
using zqm::test::ZipEntry;

namespace {

class MemoryPane : public zqm::PatchLogPane {
public:
    void AppendLine(const char* text) override { lines.emplace_back(text); }
    std::vector<std::string> lines;
};

ZipEntry Item(const std::string& name, const std::string& data) {
    ZipEntry e;
    e.name = name;
    e.data = data;
    return e;
}

// Rewrites the item counts of the archive's end record (this disk and total).
void ClaimItemCount(const fs::path& zip, std::uint16_t count) {
    std::string bytes = ReadFile(zip);
    // Searching from the back finds the end record, which closes the archive, even if an item
    // happened to hold the same four bytes.
    const std::size_t end = bytes.rfind(std::string("PK\x05\x06", 4));
    ASSERT_NE(end, std::string::npos);
    // Both counts are 16 bits wide, low byte first: 65535 becomes FF FF and 1 becomes 01 00. They
    // are changed together, so the end record agrees with itself and disagrees just with the
    // directory.
    for (std::size_t field : {end + 8, end + 10}) {
        bytes[field] = char(count & 0xFF);
        bytes[field + 1] = char(count >> 8);
    }
    WriteFile(zip, bytes);
}

class PackageGuardTest : public ::testing::Test {
protected:
    void SetUp() override {
        zqm::ResetPatchInfoConfig();
        zqm::SetPatchErrorCount(0);
        zqm::AttachPatchLogPane(&m_pane);
    }
    void TearDown() override {
        zqm::AttachPatchLogPane(nullptr);
        zqm::ResetPatchInfoConfig();
        zqm::SetMemoryItemLimit(zqm::kDefaultMemoryItemLimit);
        zqm::SetBaseFolder(".");
    }
    zqm::test::ScratchFolder m_dir{"guard"};
    MemoryPane m_pane;
};

TEST_F(PackageGuardTest, CountThatDisagreesWithTheDirectoryIsRefusedBeforeAnyLoop) {
    struct Case {
        const char* what;
        int items;
        std::uint16_t claimed;
    };
    const Case cases[] = {{"one item claiming 65535", 1, 65535},
                          {"three items claiming one", 3, 1},
                          {"two items claiming none", 2, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path zip = m_dir / "p.zip";
        std::vector<ZipEntry> entries;
        for (int i = 0; i < c.items; ++i)
            entries.push_back(Item("f" + std::to_string(i) + ".txt", "x"));
        ASSERT_TRUE(WriteZip(zip, entries));
        ASSERT_TRUE(zqm::CanOpenPatchPackage(zip.string().c_str())) << "the honest archive opens";
        ClaimItemCount(zip, c.claimed);

        m_pane.lines.clear();
        zqm::SetPatchErrorCount(0);
        EXPECT_FALSE(zqm::CanOpenPatchPackage(zip.string().c_str()));
        EXPECT_FALSE(zqm::ChkHaveEntry(zip.string().c_str()));
        // One error for the whole package, not one per claimed item.
        EXPECT_EQ(zqm::PatchErrorCount(), 1u);
        ASSERT_EQ(m_pane.lines.size(), 1u);
        EXPECT_EQ(m_pane.lines[0], "<error> ChkHaveEntry::zip file info");
    }
}

TEST_F(PackageGuardTest, ItemAboveTheMemoryCeilingIsRefusedWithItsNameAndSize) {
    const fs::path zip = m_dir / "self.zip";
    const std::string selfConfig =
        "[PATCH_COPY_FILE_LIST]\n<file_target_path> bin\n<file_src> *.dll\n" +
        std::string(2000, '/') + "\n";
    ASSERT_TRUE(WriteZip(zip, {Item("sub/PatchInfo_Config_Self.ini", selfConfig)}));

    zqm::SetMemoryItemLimit(1000);
    EXPECT_FALSE(zqm::LoadPatchInfoConfigSelf(zip.string().c_str()));
    EXPECT_TRUE(zqm::ThePatchInfoConfig().fileSources.empty());
    ASSERT_EQ(m_pane.lines.size(), 1u);
    EXPECT_EQ(m_pane.lines[0],
              "<error> LoadPatchInfoConfigSelf::item too large sub/PatchInfo_Config_Self.ini " +
                  std::to_string(selfConfig.size()) + " bytes (limit 1000)");
    EXPECT_EQ(zqm::PatchErrorCount(), 1u);

    zqm::SetMemoryItemLimit(selfConfig.size());
    EXPECT_TRUE(zqm::LoadPatchInfoConfigSelf(zip.string().c_str()))
        << "an item of exactly the ceiling is read";
    EXPECT_EQ(zqm::ThePatchInfoConfig().fileSources.size(), 1u);
}

TEST(MemoryItemLimitTest, ByteCountsWithSuffixes) {
    struct Case {
        const char* text;
        bool ok;
        std::uint64_t value;
    };
    const Case cases[] = {{"0", true, 0},
                          {"1000", true, 1000},
                          {"64K", true, 64ull << 10},
                          {"64m", true, 64ull << 20},
                          {"2G", true, 2ull << 30},
                          {"", false, 0},
                          {"-1", false, 0},
                          {"12KB", false, 0},
                          {"M", false, 0},
                          {"99999999999999999999", false, 0},
                          {"17179869184G", false, 0}};
    for (const Case& c : cases) {
        std::uint64_t value = 0;
        EXPECT_EQ(zqm::ParseByteCount(c.text, value), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(value, c.value) << c.text;
        }
    }
}

TEST_F(PackageGuardTest, NamesCannotPlantLinesInTheLogs) {
    zqm::SetBaseFolder(m_dir.Path().string());
    ASSERT_TRUE(zqm::OpenPatchLog("p.zip"));
    zqm::LogInfo("ChkHaveEntry::not found target %s",
                 "a\r\n2026-01-01 00:00:00 <result = patch success all>");
    zqm::LogError("x %s", "\x01\x1b[2J\tend");
    zqm::ClosePatchLog();

    ASSERT_EQ(m_pane.lines.size(), 2u);
    EXPECT_EQ(
        m_pane.lines[0],
        "ChkHaveEntry::not found target a\\r\\n2026-01-01 00:00:00 <result = patch success all>");
    EXPECT_EQ(m_pane.lines[1], "<error> x \\x01\\x1B[2J\tend");
    const std::string log = ReadFile(m_dir / "LogPatch/Log/p.zip.log");
    // The start line and the two messages: three lines, none starting with the planted text.
    int lineEnds = 0;
    for (std::size_t at = log.find('\n'); at != std::string::npos; at = log.find('\n', at + 1))
        ++lineEnds;
    EXPECT_EQ(lineEnds, 3);
    EXPECT_EQ(log.find("\n2026-01-01"), std::string::npos);
}

TEST_F(PackageGuardTest, StartUpSweepTakesInterruptedExtractionsInEveryTargetFolder) {
    zqm::SetBaseFolder(m_dir.Path().string());
    zqm::ParsePatchInfoText(
        "[PATCH_COPY_FILE_LIST]\n<file_target_path> bin/sub\n<file_src> *.dll\n");
    fs::create_directories(m_dir / "bin/sub/deeper");
    fs::create_directories(m_dir / "Config");
    const std::vector<std::string> leftovers = {"ZQMServer_Patch.exe.update.unzip~0",
                                                "Config/x.ini.update.unzip~3",
                                                "bin/sub/a.dll.update.unzip~12"};
    const std::vector<std::string> kept = {"a.dll", "bin/sub/a.dll.update",
                                           "bin/sub/deeper/b.dll.update.unzip~0",
                                           "bin/sub/notes.unzip"};
    for (const std::string& f : leftovers) WriteFile(m_dir / f, "x");
    for (const std::string& f : kept) WriteFile(m_dir / f, "x");

    EXPECT_EQ(zqm::SweepExtractionTemporaries(zqm::PatcherTargetFolders()), 3);
    for (const std::string& f : leftovers) EXPECT_FALSE(fs::exists(m_dir / f)) << f;
    for (const std::string& f : kept) EXPECT_TRUE(fs::exists(m_dir / f)) << f;
}

TEST_F(PackageGuardTest, DatabaseListAndKeyAreFoundWhateverTheCaseOfTheirPath) {
    zqm::SetBaseFolder(m_dir.Path().string());
    fs::create_directories(m_dir / "config");
    WriteFile(m_dir / "config/__TEMP_serverpatch_dblist.INI", "short line\n");
    WriteFile(m_dir / "config/zqmserver_patch_dblist.key", "not a key\n");
    zqm::platform::RemoveEnvironmentValue(zqm::kDbListKeyEnvironment);

    zqm::DatabaseTable table;
    zqm::LoadDatabaseList(table);
    // The list was opened (a missing one is silent) and so was the key file
    // (its content is what is refused, not its path).
    ASSERT_EQ(m_pane.lines.size(), 1u);
    EXPECT_NE(m_pane.lines[0].find("LoadDatabaseList::no database servers loaded from"),
              std::string::npos);
    EXPECT_NE(m_pane.lines[0].find("unknown line in the key file"), std::string::npos)
        << m_pane.lines[0];
}

}  // namespace
