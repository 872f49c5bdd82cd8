// The file calls on names spelled as on disk (NativeFile, NativePaths) and
// the large-file stream helpers (FileStream), against the real file system.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/FileStream.h"
#include "platform/NativeFile.h"
#include "platform/NativePaths.h"

namespace fs = std::filesystem;
using namespace zqm::platform;

namespace {

class NativeFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_dir = fs::temp_directory_path() /
                ("zqm_native_" + std::to_string(::getpid()) + "_" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
    }
    void TearDown() override { fs::remove_all(m_dir); }
    std::string Path(const char* name) const { return (m_dir / name).string(); }
    void Write(const char* name, const std::string& content) const {
        std::ofstream(m_dir / name, std::ios::binary) << content;
    }
    std::string Read(const char* name) const {
        std::ifstream in(m_dir / name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    fs::path m_dir;
};

#ifndef _WIN32  // Linux only: symbolic links
TEST_F(NativeFilesTest, CreateNewNeverOpensANameThatExistsNorWritesThroughALink) {
    Write("old", "kept");
    fs::create_symlink(m_dir / "target", m_dir / "dangling");
    fs::create_symlink(m_dir / "old", m_dir / "link");
    for (const char* name : {"old", "dangling", "link"}) {
        NativeFile file;
        EXPECT_FALSE(file.CreateNew(Path(name))) << name;
        EXPECT_FALSE(file.IsOpen()) << name;
    }
    EXPECT_EQ(Read("old"), "kept");
    EXPECT_FALSE(fs::exists(m_dir / "target"));

    NativeFile file;
    ASSERT_TRUE(file.CreateNew(Path("new")));
    EXPECT_TRUE(file.WriteAll("abc", 3));
    EXPECT_TRUE(file.WriteAll("de", 2));
    EXPECT_TRUE(file.Close());
    EXPECT_EQ(Read("new"), "abcde");
}
#endif

TEST_F(NativeFilesTest, OpenForReadTakesRegularFilesAndReadsAtAnyOffset) {
    Write("data", "0123456789");
    fs::create_directories(m_dir / "folder");
    std::uint64_t size = 99;
    NativeFile folder;
    EXPECT_FALSE(folder.OpenForRead(Path("folder"), size));
    EXPECT_FALSE(folder.OpenForRead(Path("missing"), size));
    EXPECT_EQ(size, 99u);

    NativeFile file;
    ASSERT_TRUE(file.OpenForRead(Path("data"), size));
    EXPECT_EQ(size, 10u);
    char buffer[8] = {};
    EXPECT_EQ(file.ReadAt(buffer, 4, 6), 4);
    EXPECT_EQ(std::string(buffer, 4), "6789");
    EXPECT_EQ(file.ReadAt(buffer, 8, 8), 2) << "a read is cut at the end";
    EXPECT_EQ(file.ReadAt(buffer, 3, 0), 3) << "offsets do not depend on earlier reads";
    EXPECT_EQ(std::string(buffer, 3), "012");
    EXPECT_EQ(file.ReadAt(buffer, 8, 10), 0);
}

#ifndef _WIN32  // Linux only: POSIX execute bits
TEST_F(NativeFilesTest, AskedExecuteBitsGoOnlyToReadersKeptOnesAsTheyStand) {
    struct Case {
        fs::perms mode;
        std::uint32_t kept;
        std::uint32_t asked;
        fs::perms expected;
    };
    using P = fs::perms;
    const Case cases[] = {
        {P(0640), 0, 0111, P(0750)},  // others may not read: no execute for them
        {P(0644), 0, 0100, P(0744)},
        {P(0600), 0010, 0, P(0610)},  // kept bits even where nobody else reads
        {P(0444), 0, 0111, P(0555)},
    };
    for (const Case& c : cases) {
        fs::remove(m_dir / "f");
        NativeFile file;
        ASSERT_TRUE(file.CreateNew(Path("f")));
        fs::permissions(m_dir / "f", c.mode);
        EXPECT_TRUE(file.AddExecutePermission(c.kept, c.asked));
        EXPECT_TRUE(file.Close());
        EXPECT_EQ(fs::status(m_dir / "f").permissions(), c.expected)
            << std::oct << unsigned(c.mode);
    }
}
#endif

TEST_F(NativeFilesTest, LastWriteTimeIsSetToTheSecond) {
    NativeFile file;
    ASSERT_TRUE(file.CreateNew(Path("t")));
    EXPECT_TRUE(file.SetLastWriteTime(1'000'000'000));
    EXPECT_TRUE(file.Close());
    const auto written = fs::last_write_time(m_dir / "t");
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
        std::chrono::file_clock::to_sys(written).time_since_epoch());
    EXPECT_EQ(seconds.count(), 1'000'000'000);
}

#ifndef _WIN32  // Linux only: symbolic links
TEST_F(NativeFilesTest, StatusRenameAndRemoveTakeLinksAsTheyAre) {
    Write("prog", "x");
    fs::permissions(m_dir / "prog", fs::perms(0751));
    fs::create_symlink(m_dir / "prog", m_dir / "link");
    NativeStatus status;
    ASSERT_TRUE(GetNativeStatus(Path("prog"), status));
    EXPECT_TRUE(status.isFile);
    EXPECT_EQ(status.executeBits, 0111u & 0751u);
    ASSERT_TRUE(GetNativeStatus(Path("link"), status));
    EXPECT_FALSE(status.isFile) << "the link itself, not its target";
    EXPECT_FALSE(GetNativeStatus(Path("missing"), status));

    EXPECT_TRUE(RemoveNativeFile(Path("link")));
    EXPECT_TRUE(fs::exists(m_dir / "prog"));

    Write("other", "y");
    EXPECT_FALSE(RenameNoReplace(Path("other"), Path("prog")));
    EXPECT_EQ(Read("prog"), "x");
    EXPECT_TRUE(RenameReplacing(Path("other"), Path("prog")));
    EXPECT_EQ(Read("prog"), "y");
    EXPECT_FALSE(fs::exists(m_dir / "other"));
    EXPECT_TRUE(RenameNoReplace(Path("prog"), Path("moved")));
    EXPECT_FALSE(RemoveNativeFile(Path("prog")));
}
#endif

TEST_F(NativeFilesTest, StreamsReachOffsetsPastFourGigabytes) {
    // A sparse file: its length costs no disk space.
    constexpr std::uint64_t kFar = (std::uint64_t(1) << 32) + 5;
    { std::ofstream(m_dir / "big", std::ios::binary) << "head"; }
    fs::resize_file(m_dir / "big", kFar + 3);
    std::FILE* f = std::fopen(Path("big").c_str(), "r+b");
    ASSERT_NE(f, nullptr);
    std::uint64_t size = 0;
    EXPECT_TRUE(StreamSize(f, size));
    EXPECT_EQ(size, kFar + 3);
    ASSERT_TRUE(SeekStream(f, kFar));
    EXPECT_EQ(std::fwrite("xyz", 1, 3, f), 3u);
    EXPECT_EQ(std::fflush(f), 0);
    EXPECT_TRUE(SyncStreamToDisk(f));
    char buffer[4] = {};
    EXPECT_TRUE(ReadStreamAt(f, kFar, buffer, 3));
    EXPECT_EQ(std::string(buffer, 3), "xyz");
    EXPECT_TRUE(ReadStreamAt(f, 0, buffer, 4));
    EXPECT_EQ(std::string(buffer, 4), "head");
    EXPECT_FALSE(ReadStreamAt(f, kFar + 1, buffer, 3)) << "a short read fails";
    std::fclose(f);
}

}  // namespace
