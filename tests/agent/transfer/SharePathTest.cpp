// Remote paths: the trimming of a request's end, share lookup, and the
// rules that keep a peer inside the shares.
#include <gtest/gtest.h>

#include <filesystem>

#include "agent/config/SShareList.h"
#include "agent/transfer/SharePath.h"
#include "tests/support/Files.h"
#include "tests/support/ScratchFolder.h"

namespace zqm::test {
namespace {

namespace fs = std::filesystem;

TEST(SharePathTest, RequestEndsAreTrimmed) {
    const std::pair<const char*, const char*> cases[] = {
        {"A\\B\\..", "A"},   {"A\\..", "."},   {"A/B/..", "A"}, {"A\\B\\C\\..", "A\\B"},
        {"A\\B\\.", "A\\B"}, {"A\\.", "A"},    {".", "."},      {"A", "A"},
        {"..", ".."},        {"A\\B", "A\\B"}, {"", ""},
    };
    for (const auto& [in, out] : cases) {
        std::string path = in;
        TrimRequestEnd(path);
        EXPECT_EQ(path, out) << in;
    }
}

TEST(SharePathTest, PlainNamesAreSingleComponents) {
    for (const char* good : {"a.txt", "Bin", "x.update", "a b", "..a", "a..", "...x"}) {
        EXPECT_TRUE(IsPlainName(good)) << good;
    }
    for (const char* bad : {"", ".", "..", "a/b", "a\\b", "/etc", "\\x", "C:x", "a\tb"}) {
        EXPECT_FALSE(IsPlainName(bad)) << bad;
    }
}

#ifndef _WIN32  // Linux only: symbolic links (the fixture makes three)
class ResolveTest : public ::testing::Test {
protected:
    void SetUp() override {
        base = m_dir.File("server");
        fs::create_directories(base + "/data/sub");
        fs::create_directories(m_dir.File("elsewhere/inner"));
        fs::create_directories(m_dir.File("outside"));
        WriteFile(base + "/data/sub/file.txt", "x");
        // A share whose own folder is a link is the deployment's choice and
        // is served; links inside a share that leave it are not.
        fs::create_directory_symlink(m_dir.File("elsewhere"), base + "/linked");
        fs::create_directory_symlink(m_dir.File("outside"), base + "/data/escape");
        fs::create_directory_symlink(base + "/data/sub", base + "/data/alias");
        WriteFile(base + "/shares.ini", "Data|data\nLinked|linked\nGone|gone\n");
        ASSERT_TRUE(shares.LoadShares((base + "/shares.ini").c_str()));
    }

    bool Resolve(const char* request, SResolvedPath* out = nullptr) {
        std::string path = request;
        SResolvedPath r;
        const bool ok = ResolveSharePath(shares, base, path, r);
        if (out != nullptr) *out = r;
        return ok;
    }

    std::string base;
    SShareList shares;

private:
    ScratchFolder m_dir{"agent"};
};

TEST_F(ResolveTest, PathsInsideAShareResolveWithTheirCanonicalForm) {
    SResolvedPath r;
    ASSERT_TRUE(Resolve("Data\\sub\\file.txt", &r));
    EXPECT_EQ(r.canonical, "Data\\sub\\file.txt");
    EXPECT_EQ(r.local, base + "/data/sub/file.txt");
    ASSERT_TRUE(Resolve("Data", &r));
    EXPECT_EQ(r.canonical, "Data");
    ASSERT_TRUE(Resolve("Data/sub/..", &r));
    EXPECT_EQ(r.canonical, "Data");
    // Below the share name, case is ignored, and the local path takes the spelling found on disk.
    ASSERT_TRUE(Resolve("Data\\SUB\\File.TXT", &r));
    EXPECT_EQ(r.local, base + "/data/sub/file.txt");
    EXPECT_TRUE(Resolve("Linked\\inner"));
    EXPECT_TRUE(Resolve("Data\\alias\\file.txt"));
}

TEST_F(ResolveTest, PathsThatLeaveOrMissAShareDoNotResolve) {
    for (const char* bad :
         {"data", "Nope", "Gone", ".", "Data\\..\\Data", "Data\\sub\\..\\..\\server",
          "Data\\escape", "Data\\escape\\..\\sub", "Data\\missing", "Data\\..x\\..\\sub"}) {
        EXPECT_FALSE(Resolve(bad)) << bad;
    }
}

#endif

}  // namespace
}  // namespace zqm::test
