#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <tuple>

#include "platform/Files.h"
#include "platform/SystemError.h"
#include "tests/support/ScratchFolder.h"

namespace fs = std::filesystem;
using namespace zqm::platform;

namespace {

class FilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_dir = m_scratch.Path();
        m_base = m_dir.string();
    }
    void TearDown() override {
        fs::permissions(m_dir, fs::perms::owner_all, fs::perm_options::add);
    }
    void Write(const std::string& relative, const std::string& content) {
        std::ofstream(m_dir / relative, std::ios::binary) << content;
    }
    zqm::test::ScratchFolder m_scratch{"files"};
    fs::path m_dir;
    std::string m_base;
};

#ifndef _WIN32  // Linux only: a case-sensitive file system
TEST_F(FilesTest, CreateFoldersMakesEveryMissingFolder) {
    EXPECT_TRUE(CreateFolders(m_base + "\\Up\\a/b\\c"));
    EXPECT_TRUE(fs::is_directory(m_dir / "Up/a/b/c"));
    EXPECT_TRUE(CreateFolders(m_base + "\\UP\\A\\B\\c\\d")) << "existing parts found without case";
    EXPECT_TRUE(fs::is_directory(m_dir / "Up/a/b/c/d"));
    EXPECT_FALSE(fs::exists(m_dir / "UP"));
    CreateFoldersOf(m_base + "\\logs\\x\\file.log");
    EXPECT_TRUE(fs::is_directory(m_dir / "logs/x"));
    EXPECT_FALSE(fs::exists(m_dir / "logs/x/file.log"));
    Write("plain", "x");
    EXPECT_FALSE(CreateFolders(m_base + "\\plain\\sub"));
}
#endif

TEST_F(FilesTest, AttributesAndReadOnly) {
    Write("File.TXT", "12345");
    fs::create_directories(m_dir / "Folder");
    Write(".hidden", "");
    FileAttributes a;
    ASSERT_TRUE(GetFileAttributes(m_base + "\\file.txt", a));
    EXPECT_FALSE(a.isFolder);
    EXPECT_FALSE(a.readOnly);
    EXPECT_FALSE(a.hidden);
    EXPECT_EQ(a.size, 5u);
    ASSERT_TRUE(GetFileAttributes(m_base + "\\folder", a));
    EXPECT_TRUE(a.isFolder);
    ASSERT_TRUE(GetFileAttributes(m_base + "/.hidden", a));
    EXPECT_TRUE(a.hidden);
    EXPECT_FALSE(GetFileAttributes(m_base + "\\none", a));
    EXPECT_EQ(SystemErrorFromErrno(errno), syserr::kFileNotFound);

    ASSERT_TRUE(SetReadOnly(m_base + "\\FILE.txt", true));
    ASSERT_TRUE(GetFileAttributes(m_base + "\\file.txt", a));
    EXPECT_TRUE(a.readOnly);
    ASSERT_TRUE(SetReadOnly(m_base + "\\file.txt", false));
    ASSERT_TRUE(GetFileAttributes(m_base + "\\file.txt", a));
    EXPECT_FALSE(a.readOnly);
    EXPECT_TRUE(IsFile(m_base + "\\file.txt"));
    EXPECT_TRUE(IsFolder(m_base + "\\FOLDER"));
    EXPECT_FALSE(IsFolder(m_base + "\\file.txt"));
}

#ifdef _WIN32
// Names reach the file system as UTF-8, or, when they are no UTF-8, in the
// system's ANSI code page (949 under the Korean locale the tests run in).
TEST_F(FilesTest, NamesAreUtf8OrInTheAnsiCodePage) {
    const char* lang = std::getenv("LANG");
    if (lang == nullptr || std::string(lang).rfind("ko_KR", 0) != 0) {
        GTEST_SKIP() << "needs the Korean locale (ANSI code page 949)";
    }
    const std::string utf8 = "\xED\x95\x9C\xEA\xB8\x80";  // "Hangul" in Hangul, UTF-8
    const std::string cp949 = "\xC7\xD1\xB1\xDB";         // the same in code page 949
    ASSERT_TRUE(CreateFolder(m_base + "\\" + cp949));
    EXPECT_TRUE(IsFolder(m_base + "\\" + utf8)) << "one name in both spellings";
    const std::vector<FolderEntry> entries = ListFolder(m_base, "*");
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].name, utf8) << "names are listed in UTF-8";
}
#endif

TEST_F(FilesTest, LastWriteTimeInLocalTimeToTheSecond) {
    Write("t.bin", "x");
    struct stat before {};
    ASSERT_EQ(::stat((m_dir / "t.bin").string().c_str(), &before), 0);
    const LocalDateTime wanted{2008, 5, 17, 9, 3, 41, 0};
    ASSERT_TRUE(SetLastWriteTime(m_base + "\\T.BIN", wanted));
    LocalDateTime got;
    ASSERT_TRUE(GetLastWriteTime(m_base + "\\t.bin", got));
    EXPECT_EQ(got.year, 2008);
    EXPECT_EQ(got.month, 5);
    EXPECT_EQ(got.day, 17);
    EXPECT_EQ(got.hour, 9);
    EXPECT_EQ(got.minute, 3);
    EXPECT_EQ(got.second, 41);
#ifndef _WIN32  // the nanoseconds and the access time as POSIX keeps them
    struct stat after {};
    ASSERT_EQ(::stat((m_dir / "t.bin").string().c_str(), &after), 0);
    EXPECT_EQ(after.st_mtim.tv_nsec, 0);
    EXPECT_EQ(after.st_atim.tv_sec, before.st_atim.tv_sec) << "access time must keep its value";
#endif
    EXPECT_FALSE(SetLastWriteTime(m_base + "\\missing", wanted));
}

#ifndef _WIN32  // Linux only: errno values (Windows reports GetLastError)
TEST_F(FilesTest, RenameNeverReplacesAndDeleteTakesFilesOnly) {
    Write("a", "A");
    Write("b", "B");
    EXPECT_FALSE(RenamePath(m_base + "\\a", m_base + "\\b"));
    EXPECT_EQ(SystemErrorFromErrno(errno), syserr::kAlreadyExists);
    EXPECT_TRUE(RenamePath(m_base + "\\A", m_base + "\\c"));
    EXPECT_FALSE(fs::exists(m_dir / "a"));
    EXPECT_TRUE(fs::exists(m_dir / "c"));
    EXPECT_TRUE(DeletePath(m_base + "\\C"));
    EXPECT_FALSE(fs::exists(m_dir / "c"));
    EXPECT_FALSE(DeletePath(m_base + "\\c"));
    fs::create_directories(m_dir / "dir");
    EXPECT_FALSE(DeletePath(m_base + "\\dir"));
    EXPECT_TRUE(fs::is_directory(m_dir / "dir"));
    EXPECT_TRUE(RemoveFolder(m_base + "\\DIR"));
}
#endif

// A link is a name of its own: one whose target is gone still exists (so
// the replacement of a file can park or delete it), and is neither a file
// nor a folder.
#ifndef _WIN32  // Linux only: symbolic links
TEST_F(FilesTest, ADanglingLinkExistsButIsNeitherFileNorFolder) {
    fs::create_symlink(m_dir / "gone", m_dir / "Link");
    EXPECT_TRUE(PathExists(m_base + "\\link"));
    EXPECT_FALSE(IsFile(m_base + "\\link"));
    EXPECT_FALSE(IsFolder(m_base + "\\link"));
    EXPECT_FALSE(PathExists(m_base + "\\gone"));
    EXPECT_TRUE(DeletePath(m_base + "\\link"));
    EXPECT_FALSE(fs::is_symlink(fs::symlink_status(m_dir / "Link")));
}
#endif

TEST_F(FilesTest, CopyKeepsContentAndTime) {
    Write("src", std::string(200000, 'z'));
    // An old date, so a copy stamped with the current time would fail the check.
    ASSERT_TRUE(SetLastWriteTime(m_base + "/src", LocalDateTime{2011, 1, 2, 3, 4, 5, 0}));
    ASSERT_TRUE(CopyFileTo(m_base + "\\SRC", m_base + "\\dst", true));
    EXPECT_EQ(fs::file_size(m_dir / "dst"), 200000u);
    LocalDateTime t;
    ASSERT_TRUE(GetLastWriteTime(m_base + "/dst", t));
    EXPECT_EQ(t.year, 2011);
    EXPECT_EQ(t.second, 5);
    // With true as the last argument an existing target makes the copy fail. With false it is
    // replaced, and the size of 1 shows that nothing of the 200000 bytes remains.
    EXPECT_FALSE(CopyFileTo(m_base + "\\src", m_base + "\\dst", true));
    Write("small", "s");
    EXPECT_TRUE(CopyFileTo(m_base + "\\small", m_base + "\\dst", false));
    EXPECT_EQ(fs::file_size(m_dir / "dst"), 1u);
}

TEST_F(FilesTest, ListOneFolderWithAWildcard) {
    Write("a.update", "");
    Write("B.UPDATE", "");
    Write("c.updaterenamebak", "");
    Write("d.txt", "");
    fs::create_directories(m_dir / "sub");
    Write("sub/e.update", "");
    fs::create_directories(m_dir / "f.update");
    bool ok = false;
    const auto entries = ListFolder(m_base + "\\", "*.update", &ok);
    ASSERT_TRUE(ok);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].name, "B.UPDATE");
    EXPECT_EQ(entries[1].name, "a.update");
    EXPECT_EQ(entries[2].name, "f.update");
    EXPECT_TRUE(entries[2].isFolder);
    EXPECT_EQ(ListFolder(m_base, "*").size(), 6u) << "no . or ..";
    ListFolder(m_base + "\\missing", "*", &ok);
    EXPECT_FALSE(ok);
}

#ifndef _WIN32  // Linux only: symbolic links
// What the listing's one status query per entry tells: links (followed),
// kinds, sizes, times; a dangling link is listed with nothing known.
TEST_F(FilesTest, ListedEntriesCarryWhatTheirStatusTells) {
    Write("file.txt", "12345");
    fs::create_directories(m_dir / "dir");
    fs::create_symlink(m_dir / "file.txt", m_dir / "link.txt");
    fs::create_directory_symlink(m_dir / "dir", m_dir / "linkdir");
    fs::create_symlink(m_dir / "missing", m_dir / "dangling");
    const auto entries = ListFolder(m_base, "*");
    ASSERT_EQ(entries.size(), 5u);
    struct Expected {
        const char* name;
        bool known, isFile, isFolder, isLink;
        std::uint64_t size;
    };
    const Expected expected[] = {
        {"dangling", false, false, false, true, 0}, {"dir", true, false, true, false, 0},
        {"file.txt", true, true, false, false, 5},  {"link.txt", true, true, false, true, 5},
        {"linkdir", true, false, true, true, 0},
    };
    LocalDateTime written;
    ASSERT_TRUE(GetLastWriteTime(m_base + "/file.txt", written));
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const FolderEntry& e = entries[i];
        SCOPED_TRACE(e.name);
        EXPECT_EQ(e.name, expected[i].name);
        EXPECT_EQ(e.known, expected[i].known);
        EXPECT_EQ(e.isFile, expected[i].isFile);
        EXPECT_EQ(e.isFolder, expected[i].isFolder);
        EXPECT_EQ(e.isLink, expected[i].isLink);
        EXPECT_EQ(e.size, expected[i].size);
    }
    const LocalDateTime& listed = entries[2].lastWrite;
    EXPECT_EQ(std::make_tuple(listed.year, listed.month, listed.day, listed.hour, listed.minute,
                              listed.second),
              std::make_tuple(written.year, written.month, written.day, written.hour,
                              written.minute, written.second));
}
#endif

#ifndef _WIN32  // Linux only: names found with their case on disk
TEST_F(FilesTest, CurrentDirectoryFollowsCaseInsensitivePaths) {
    fs::create_directories(m_dir / "Work");
    std::string saved;
    ASSERT_TRUE(CurrentDirectory(saved));
    ASSERT_TRUE(SetCurrentDirectory(m_base + "\\WORK"));
    std::string now;
    ASSERT_TRUE(CurrentDirectory(now));
    EXPECT_EQ(now, (m_dir / "Work").string());
    ASSERT_TRUE(SetCurrentDirectory(saved));
    EXPECT_FALSE(SetCurrentDirectory(m_base + "\\none"));
}
#endif

#ifndef _WIN32  // Linux only: the errno table (Windows numbers need none)
TEST(SystemError, OneTableForFilesAndSockets) {
    EXPECT_EQ(SystemErrorFromErrno(ENOENT), 2u);
    EXPECT_EQ(SystemErrorFromErrno(ENOTDIR), 3u);
    EXPECT_EQ(SystemErrorFromErrno(EACCES), 5u);
    EXPECT_EQ(SystemErrorFromErrno(ETXTBSY), 32u);
    EXPECT_EQ(SystemErrorFromErrno(EEXIST), 183u);
    EXPECT_EQ(SocketErrorNumberFromErrno(ECONNRESET), 10054u);
    EXPECT_EQ(SocketErrorNumberFromErrno(ECONNABORTED), 10053u);
    EXPECT_EQ(SocketErrorNumberFromErrno(EBADF), 10038u);
    EXPECT_EQ(SocketErrorNumberFromErrno(EINTR), 10004u);
    EXPECT_EQ(SocketErrorNumberFromErrno(ECONNREFUSED), 10061u);
    EXPECT_EQ(SocketErrorNumberFromErrno(ETIMEDOUT), 10060u);
    EXPECT_EQ(SocketErrorNumberFromErrno(EADDRINUSE), 10048u);
    EXPECT_EQ(SocketErrorNumberFromErrno(EACCES), 10013u);
    EXPECT_EQ(SystemErrorFromErrno(ECONNRESET), 64u);
    EXPECT_EQ(SystemErrorFromErrno(ECONNABORTED), 1236u);
    EXPECT_EQ(SystemErrorFromErrno(EAGAIN), 997u);
    EXPECT_EQ(SystemErrorFromErrno(0), 0u);
    EXPECT_EQ(SystemErrorFromErrno(EPROTO), 0x20000000u | EPROTO) << "unmapped stays visible";
}
#endif

}  // namespace
