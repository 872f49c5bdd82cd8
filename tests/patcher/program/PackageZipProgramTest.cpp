// Packages from other zip writers and packages whose directory does not
// describe its items, through the real headless patcher in a temporary
// server folder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/patcher/ZipFixture.h"
#include "tests/patcher/program/PatcherRun.h"
#include "tests/support/Files.h"
#include "tests/support/ScratchFolder.h"

namespace fs = std::filesystem;
using zqm::test::ReadFile;
using zqm::test::WriteFile;
using zqm::test::WriteZip;
using zqm::test::ZipEntry;

namespace {

struct Outcome {
    int exitCode = -1;
    std::string text;  // the standard output, one line per "\n"
};

Outcome RunPatcher(const std::vector<std::string>& words, const fs::path& folder) {
    std::vector<std::string> args = {"--headless"};
    args.insert(args.end(), words.begin(), words.end());
    args.push_back("serverpatch");
    const zqm::test::PatcherRun run = zqm::test::RunPatcherProgram(args, folder.string());
    Outcome outcome;
    outcome.exitCode = run.exitCode;
    for (const std::string& line : run.lines) {
        if (!line.empty()) outcome.text += line + "\n";
    }
    return outcome;
}

bool Has(const Outcome& outcome, const std::string& line) {
    return outcome.text.find(line + "\n") != std::string::npos;
}

ZipEntry Item(const std::string& name, const std::string& data, std::uint32_t external = 0x20) {
    ZipEntry e;
    e.name = name;
    e.data = data;
    e.external = external;
    return e;
}

class PackageZipProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(m_server / "Config");
        WriteFile(m_server / "Config/ZQMServer_Patch_PatchInfo_Config.ini",
                  "[PATCH_COPY_FILE_LIST]\n<file_target_path> bin\n<file_src> *\n");
    }
    std::string Archive(const std::vector<ZipEntry>& items) {
        EXPECT_TRUE(WriteZip(m_dir / "written.zip", items));
        return ReadFile(m_dir / "written.zip");
    }
    std::string Package(const std::string& name, const std::string& bytes) {
        WriteFile(m_dir / name, bytes);
        return (m_dir / name).string();
    }
    std::vector<std::string> Installed() {
        std::vector<std::string> names;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(m_server / "bin", ec))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    zqm::test::ScratchFolder m_dir{"packagezip"};
    fs::path m_server = m_dir / "server";
};

#ifndef _WIN32  // Linux only: archives made by Info-ZIP's zip through a shell
TEST_F(PackageZipProgramTest, Zip64ArchivesAndBareFolderEntriesAreApplied) {
    const fs::path src = m_dir / "src";
    fs::create_directories(src);
    WriteFile(src / "fz.dll", std::string(3000, 'f'));
    ASSERT_EQ(std::system(("cd '" + src.string() + "' && zip -q -fz ../fz.zip fz.dll").c_str()), 0);
    const std::string packages[] = {
        (m_dir / "fz.zip").string(),
        // Sizes and offsets only in the zip64 field, as Go's archive/zip.
        Package("go64.zip", zqm::test::WithZip64Directory(Archive({Item("go.dll", "go bytes")}))),
        // Folder entries with attributes 0, as Go's archive/zip writes them.
        Package("dirs.zip",
                Archive({Item("a/", "", 0), Item("a/b\\", "", 0), Item("a/b/in.dll", "in")})),
    };
    for (const std::string& package : packages) {
        const Outcome outcome = RunPatcher({package}, m_server);
        EXPECT_EQ(outcome.exitCode, 0) << outcome.text;
        EXPECT_TRUE(Has(outcome, "<result = patch success all>")) << outcome.text;
        EXPECT_EQ(outcome.text.find("<error>"), std::string::npos) << outcome.text;
    }
    EXPECT_EQ(ReadFile(m_server / "bin/fz.dll"), std::string(3000, 'f'));
    EXPECT_EQ(ReadFile(m_server / "bin/go.dll"), "go bytes");
    EXPECT_EQ(ReadFile(m_server / "bin/in.dll"), "in");
    EXPECT_EQ(Installed(), (std::vector<std::string>{"fz.dll", "go.dll", "in.dll"}));
}
#endif

TEST_F(PackageZipProgramTest, SharedLocalItemsAndOverlongNamesFailThePackageAndAreNotWritten) {
    // Twelve directory entries on one local item of 1 MiB of zeros: the
    // package is a few kilobytes and would write 12 MiB.
    std::vector<ZipEntry> items = {Item("item00.dat", std::string(1 << 20, '\0'))};
    for (int i = 1; i < 12; ++i)
        items.push_back(
            Item("item" + std::string(i < 10 ? "0" : "") + std::to_string(i) + ".dat", "x"));
    items.push_back(Item("ok.dll", "sound item"));
    std::string shared = Archive(items);
    for (int i = 1; i < 12; ++i) zqm::test::PointEntryAt(shared, i, 0);
    const std::string bomb = Package("shared.zip", shared);

    // A name over 259 bytes, which cut would be written as "BBB...".
    const std::string tooLong = std::string(200, 'A') + "/" + std::string(100, 'B') + ".txt";
    const std::string longName =
        Package("long.zip", Archive({Item(tooLong, "long"), Item("ok2.dll", "ok")}));

    Outcome outcome = RunPatcher({bomb}, m_server);
    EXPECT_EQ(outcome.exitCode, 1);
    EXPECT_TRUE(Has(outcome, "<error> ChkHaveEntry::item overlaps another item item00.dat"))
        << outcome.text;
    for (int i = 1; i < 12; ++i) {
        const std::string name =
            "item" + std::string(i < 10 ? "0" : "") + std::to_string(i) + ".dat";
        EXPECT_TRUE(Has(outcome, "<error> ChkHaveEntry::local header names another item " + name))
            << name;
    }
    EXPECT_TRUE(Has(outcome, "<result = patch failed errorcount=24>")) << outcome.text;

    outcome = RunPatcher({longName}, m_server);
    EXPECT_EQ(outcome.exitCode, 1);
    EXPECT_TRUE(Has(outcome, "<error> ChkHaveEntry::item name too long " + tooLong))
        << outcome.text;
    EXPECT_TRUE(Has(outcome, "<result = patch failed errorcount=2>")) << outcome.text;

    // The sound items of both packages are installed, nothing else.
    EXPECT_EQ(Installed(), (std::vector<std::string>{"ok.dll", "ok2.dll"}));
}

}  // namespace
