#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "patcher/base/BaseFolder.h"
#include "patcher/config/PackageCheck.h"
#include "patcher/config/PatchInfoParser.h"
#include "patcher/log/PatchLog.h"
#include "patcher/zip/UnzipBuffer.h"
#include "tests/patcher/ZipFixture.h"
#include "tests/support/Files.h"
#include "tests/support/ScratchFolder.h"

namespace fs = std::filesystem;
using zqm::test::WriteZip;
using zqm::test::ZipEntry;

namespace {

// Copies each line into a string, so a test can compare them later whatever the logger does with
// its buffer.
class MemoryPane : public zqm::PatchLogPane {
public:
    void AppendLine(const char* text) override { lines.emplace_back(text); }
    std::vector<std::string> lines;
};

// The default external value makes a plain file; the claim test passes 0x10 to make a folder.
ZipEntry Item(const std::string& name, const std::string& data, std::uint32_t external = 0x20) {
    ZipEntry e;
    e.name = name;
    e.data = data;
    e.external = external;
    return e;
}

// One target path, bin, so it has index 0 in the tables; the merge test relies on that index and
// on this exact pattern text.
const char* kConfig =
    "[PATCH_COPY_FILE_LIST]\n"
    "<file_target_path> bin\n"
    "<file_src> *.dll;zq_*.exe\n"
    "[PATCH_SQL_DATA_LIST]\n"
    "<sql_target_db> gamedb\n"
    "<sql_src> data_*.sql\n"
    "[PATCH_SQL_SCHEMA_LIST]\n"
    "<sql_target_db> gamedb\n"
    "<sql_src> schema_*.sql\n";

class PackageCheckTest : public ::testing::Test {
protected:
    // The tables are emptied before parsing, so a test starts with kConfig's entries alone. The
    // pane is attached after that and the count zeroed last, so neither carries anything from the
    // setup into a test's expectations.
    void SetUp() override {
        zqm::SetBaseFolder(m_dir.Path().string());
        zqm::ResetPatchInfoConfig();
        zqm::ParsePatchInfoText(kConfig);
        zqm::AttachPatchLogPane(&m_pane);
        zqm::SetPatchErrorCount(0);
    }
    // The pane is a member of the fixture and dies with it, so the global pointer to it must be
    // cleared here.
    void TearDown() override {
        zqm::AttachPatchLogPane(nullptr);
        zqm::ResetPatchInfoConfig();
        zqm::SetBaseFolder(".");
    }
    // Returns a temporary: its c_str() lasts only to the end of the calling expression, which is
    // enough for the calls below.
    std::string PathOf(const std::string& name) const { return (m_dir / name).string(); }

    zqm::test::ScratchFolder m_dir{"pkgcheck"};
    MemoryPane m_pane;
};

TEST_F(PackageCheckTest, ChkHaveEntryReportsWhatNoListClaims) {
    const std::vector<ZipEntry> entries = {
        Item("bin/zq_game.exe", "exe"),             // file source
        Item("docs/readme.txt", "read me"),         // nothing
        Item("plugins.dll", "", 0x10),              // folder whose name matches
        Item("sql/data_tiny.sql", "1234"),          // 4 bytes: not a script
        Item("sql/data_items.sql", "insert 1;"),    // data source
        Item("sql/schema_v2.sql", "create x;"),     // schema source
        Item("sql/other.sql", "select 1;"),         // no source
        Item("tools/ZQMSERVER_PATCH.exe", "self"),  // self files, any case
        Item("PatchInfo_Config_Self.ini", "x"),
        Item("cfg/zqmserver_patch_patchinfo_config.INI", "x"),
        Item("C:\\evil\\..\\x.dll", "cleaned name is claimed"),
    };
    ASSERT_TRUE(WriteZip(m_dir / "p.zip", entries));
    // Unclaimed items are reported but are no failure: the result stays true and the error count
    // 0. Seven of the eleven items are claimed, the other four are logged in archive order.
    EXPECT_TRUE(zqm::ChkHaveEntry(PathOf("p.zip").c_str()));
    EXPECT_EQ(m_pane.lines, (std::vector<std::string>{
                                "ChkHaveEntry::not found target docs/readme.txt",
                                "ChkHaveEntry::not found target plugins.dll",
                                "ChkHaveEntry::not found target sql/data_tiny.sql",
                                "ChkHaveEntry::not found target sql/other.sql",
                            }));
    EXPECT_EQ(zqm::PatchErrorCount(), 0u);

    // A source without any target path claims nothing; after a reset only
    // the self files are claimed.
    zqm::ResetPatchInfoConfig();
    // Without this the four lines from the first run would be counted too, giving 12 instead of 11
    // - 3 = 8.
    m_pane.lines.clear();
    EXPECT_TRUE(zqm::ChkHaveEntry(PathOf("p.zip").c_str()));
    EXPECT_EQ(m_pane.lines.size(), entries.size() - 3);
}

TEST_F(PackageCheckTest, ChkHaveEntryCountsItsErrors) {
    EXPECT_FALSE(zqm::ChkHaveEntry(PathOf("missing%d.zip").c_str()));
    ASSERT_EQ(m_pane.lines.size(), 1u);
    EXPECT_EQ(m_pane.lines[0],
              "<error> error ChkHaveEntry::zip file open " + PathOf("missing%d.zip"));
    EXPECT_EQ(zqm::PatchErrorCount(), 1u);

    // The directory entry of item 1 is damaged: the directory no longer
    // holds the three items its end record claims, so the package counts as
    // unreadable (one error, not one per item that cannot be reached).
    ASSERT_TRUE(
        WriteZip(m_dir / "d.zip", {Item("a.txt", "a"), Item("b.txt", "b"), Item("c.txt", "c")}));
    std::string bytes = zqm::test::ReadFile(m_dir / "d.zip");
    const std::string central("PK\x01\x02", 4);
    const std::size_t second = bytes.find(central, bytes.find(central) + 4);
    ASSERT_NE(second, std::string::npos);
    bytes[second] = 'X';
    zqm::test::WriteFile(m_dir / "d.zip", bytes);
    m_pane.lines.clear();
    EXPECT_FALSE(zqm::ChkHaveEntry(PathOf("d.zip").c_str()));
    EXPECT_EQ(m_pane.lines, (std::vector<std::string>{"<error> ChkHaveEntry::zip file info"}));
    EXPECT_EQ(zqm::PatchErrorCount(), 2u);
}

TEST_F(PackageCheckTest, FindSelfItemTakesTheFirstMatchInAnyFolder) {
    ASSERT_TRUE(
        WriteZip(m_dir / "s.zip",
                 {Item("readme.txt", "r"), Item("a/ZQMServer_Patch.exe", "1"),
                  Item("b/zqmserver_patch.EXE", "2"), Item("ZQMServer_Patch.exe.bak", "3")}));
    zqm::PackageHandle h = zqm::OpenPackage(PathOf("s.zip").c_str());
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(zqm::FindSelfItem(h, "ZQMServer_Patch.exe"), 1);
    EXPECT_EQ(zqm::FindSelfItem(h, "PatchInfo_Config_Self.ini"), -1);
    EXPECT_EQ(zqm::FindSelfItem(h, "readme.txt"), 0);
    zqm::ClosePackage(h);
}

TEST_F(PackageCheckTest, CanOpenPatchPackage) {
    ASSERT_TRUE(WriteZip(m_dir / "one.zip", {Item("a.txt", "a")}));
    ASSERT_TRUE(WriteZip(m_dir / "empty.zip", {}));
    zqm::test::WriteFile(m_dir / "text.zip", "not a zip");
    EXPECT_TRUE(zqm::CanOpenPatchPackage(PathOf("one.zip").c_str()));
    // A well-formed archive without items is refused just like text or a missing file, and none of
    // the refusals logs a line.
    EXPECT_FALSE(zqm::CanOpenPatchPackage(PathOf("empty.zip").c_str()));
    EXPECT_FALSE(zqm::CanOpenPatchPackage(PathOf("text.zip").c_str()));
    EXPECT_FALSE(zqm::CanOpenPatchPackage(PathOf("missing.zip").c_str()));
    EXPECT_TRUE(m_pane.lines.empty());
}

TEST_F(PackageCheckTest, SelfConfigurationIsMergedIntoTheTables) {
    const std::string self =
        "[PATCH_COPY_FILE_LIST]\n<file_target_path> lib\n<file_src> *.DLL;ZQ_*.EXE\n"
        "<file_src> extra.ini\n";
    ASSERT_TRUE(WriteZip(m_dir / "m.zip",
                         {Item("x.dll", "x"), Item("conf/PatchInfo_Config_Self.ini", self)}));
    EXPECT_TRUE(zqm::LoadPatchInfoConfigSelf(PathOf("m.zip").c_str()));
    const zqm::PatchInfoConfig& config = zqm::ThePatchInfoConfig();
    ASSERT_EQ(config.targetPaths, (std::vector<std::string>{"bin", "lib"}));
    ASSERT_EQ(config.fileSources.size(), 2u);
    EXPECT_EQ(config.fileSources[0].targets, (std::vector<std::uint16_t>{0, 1}));
    EXPECT_EQ(config.fileSources[1].patterns, "extra.ini");
    EXPECT_EQ(zqm::TheUnzipBuffer().Data(), nullptr);  // released after use
    EXPECT_TRUE(m_pane.lines.empty());
}

TEST_F(PackageCheckTest, SelfConfigurationFailures) {
    // Two-byte text: the first zero byte ends it, nothing is added.
    std::string wide;
    for (char c : std::string("[PATCH_COPY_FILE_LIST]\n<file_target_path> wide\n<file_src> w\n")) {
        wide += c;
        wide += '\0';
    }
    ASSERT_TRUE(WriteZip(m_dir / "wide.zip", {Item("PatchInfo_Config_Self.ini", wide)}));
    EXPECT_TRUE(zqm::LoadPatchInfoConfigSelf(PathOf("wide.zip").c_str()));
    EXPECT_EQ(zqm::ThePatchInfoConfig().targetPaths, (std::vector<std::string>{"bin"}));

    // No self configuration: false without a message.
    ASSERT_TRUE(WriteZip(m_dir / "none.zip", {Item("a.dll", "a")}));
    EXPECT_FALSE(zqm::LoadPatchInfoConfigSelf(PathOf("none.zip").c_str()));
    EXPECT_TRUE(m_pane.lines.empty());

    // Missing package; a self configuration that fails its CRC check.
    EXPECT_FALSE(zqm::LoadPatchInfoConfigSelf(PathOf("missing.zip").c_str()));
    ZipEntry broken =
        Item("PatchInfo_Config_Self.ini", "[PATCH_COPY_FILE_LIST]\n<file_target_path> crc\n");
    broken.deflate = false;
    ASSERT_TRUE(WriteZip(m_dir / "crc.zip", {broken}));
    std::string bytes = zqm::test::ReadFile(m_dir / "crc.zip");
    bytes[bytes.find("<file_target_path> crc")] = '>';
    zqm::test::WriteFile(m_dir / "crc.zip", bytes);
    EXPECT_FALSE(zqm::LoadPatchInfoConfigSelf(PathOf("crc.zip").c_str()));
    EXPECT_EQ(m_pane.lines,
              (std::vector<std::string>{"<error> PatchSelf::zip file open",
                                        "<error> LoadPatchInfoConfigSelf::UnzipItem"}));
    EXPECT_EQ(zqm::PatchErrorCount(), 2u);
    EXPECT_EQ(zqm::ThePatchInfoConfig().targetPaths, (std::vector<std::string>{"bin"}));
    EXPECT_EQ(zqm::TheUnzipBuffer().Data(), nullptr);
}

}  // namespace
