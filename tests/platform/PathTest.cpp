#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/Path.h"
#include "platform/Process.h"
#include "tests/support/ScratchFolder.h"

namespace fs = std::filesystem;
using namespace zqm::platform;

namespace {

// A path written with "/" as this platform spells it.
std::string Native(std::string path) {
    for (char& c : path) {
        if (c == '/') c = kPathSeparator;
    }
    return path;
}

TEST(Path, WindowsStyleInputs) {
    struct Case {
        const char* input;
        const char* native;
        const char* fileName;
        const char* folder;
    };
    const Case cases[] = {
        {"bin\\zq_game.exe", "bin/zq_game.exe", "zq_game.exe", "bin"},
        {".\\Config\\ZQM_Service.ini", "./Config/ZQM_Service.ini", "ZQM_Service.ini", ".\\Config"},
        {"Logs/a\\b/x.log", "Logs/a/b/x.log", "x.log", "Logs/a\\b"},
        {"plain.txt", "plain.txt", "plain.txt", ""},
        {"\\\\twice\\\\", "//twice//", "", "\\\\twice\\"},
        {"", "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(ToNativeSeparators(c.input), Native(c.native));
        EXPECT_EQ(FileNamePart(c.input), c.fileName);
        EXPECT_EQ(FolderPart(c.input), c.folder);
    }
    EXPECT_EQ(JoinPath("/srv/zq", ".\\Config\\ZQM_Service.ini"),
              Native("/srv/zq/./Config/ZQM_Service.ini"));
    EXPECT_EQ(JoinPath("C:\\zq", "bin\\zq_game.exe"), Native("C:/zq/bin/zq_game.exe"));
}

TEST(Path, ComparisonsAndWildcardsIgnoreCase) {
    EXPECT_TRUE(EqualsNoCase("ZQ_Game.EXE", "zq_game.exe"));
    EXPECT_FALSE(EqualsNoCase("zq_game.exe", "zq_game.ex"));
    EXPECT_TRUE(EndsWithNoCase("a.UPDATE", ".update"));
    EXPECT_FALSE(EndsWithNoCase("update", ".update"));
    struct Case {
        const char* pattern;
        const char* name;
        bool match;
    };
    const Case cases[] = {
        {"*.update", "zq_game.exe.update", true},
        {"*.update", "A.UPDATE", true},
        {"*.update", "a.updaterenamebak", false},
        {"*.update", "a.update.txt", false},
        {"*.updaterenamebak", "x.UpdateRenameBak", true},
        {"*", "anything", true},
        {"*.*", "nodot", true},
        {"*.ini", "ZQM_Service.ini", true},
        {"ZQM_*.ini", "zqm_share.INI", true},
        {"a?c", "abc", true},
        {"a?c", "ac", false},
        {"*a*b", "xxaxxb", true},
        {"*a*b", "xxaxxbc", false},
        {"", "", true},
        {"", "x", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(WildcardMatch(c.pattern, c.name), c.match) << c.pattern << " vs " << c.name;
    }
}

class ResolveTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_dir = m_scratch.Path();
        fs::create_directories(m_dir / "bin" / "Data");
        std::FILE* f = std::fopen((m_dir / "bin" / "Data" / "Tv.ini").string().c_str(), "w");
        std::fclose(f);
    }
    zqm::test::ScratchFolder m_scratch{"path"};
    fs::path m_dir;
};

#ifndef _WIN32  // Linux only: a case-sensitive file system
TEST_F(ResolveTest, ExistingComponentsAreFoundWithoutRegardToCase) {
    const std::string base = m_dir.string();
    struct Case {
        std::string input;
        std::string resolved;
    };
    const Case cases[] = {
        {base + "\\Bin", base + "/bin"},
        {base + "\\BIN\\data\\TV.INI", base + "/bin/Data/Tv.ini"},
        {base + "/bin/Data/Tv.ini", base + "/bin/Data/Tv.ini"},
        // Missing parts stay as given, so the result names a file to create.
        {base + "\\Bin\\DATA\\New.log", base + "/bin/Data/New.log"},
        {base + "\\Bin\\Missing\\Sub\\x", base + "/bin/Missing/Sub/x"},
        {base + "\\BIN\\data\\", base + "/bin/Data/"},
        {base + "\\BIN\\.\\data\\..\\DATA", base + "/bin/./Data/../Data"},
        {"//" + base.substr(1) + "//BIN", "//" + base.substr(1) + "//bin"},
    };
    for (const Case& c : cases) EXPECT_EQ(ResolvePath(c.input), c.resolved) << c.input;
}
#endif

#ifndef _WIN32  // Linux only: a case-sensitive file system
TEST_F(ResolveTest, ExactCaseWinsWhenBothSpellingsExist) {
    fs::create_directories(m_dir / "Bin");
    EXPECT_EQ(ResolvePath(m_dir.string() + "\\Bin"), m_dir.string() + "/Bin");
    EXPECT_EQ(ResolvePath(m_dir.string() + "\\bin"), m_dir.string() + "/bin");
    EXPECT_EQ(ResolvePath(m_dir.string() + "\\BIN"),
              m_dir.string() + "/Bin");  // first in byte order
}
#endif

TEST(CommandLine, SplitsTheWindowsWay) {
    struct Case {
        const char* line;
        std::vector<std::string> args;
    };
    const Case cases[] = {
        {"ZQMServer_AgentInstall.exe StartAgent", {"ZQMServer_AgentInstall.exe", "StartAgent"}},
        {"  prog   a\tb  ", {"prog", "a", "b"}},
        {"\"C:\\Program Files\\zq\\patch.exe\" \"a b\" c",
         {"C:\\Program Files\\zq\\patch.exe", "a b", "c"}},
        {"p C:\\dir\\ \"C:\\dir\\\\\"", {"p", "C:\\dir\\", "C:\\dir\\"}},
        {"p a\\\"b", {"p", "a\"b"}},
        {"p a\\\\\\\"b", {"p", "a\\\"b"}},
        {"p \"say \"\"hi\"\"\"", {"p", "say \"hi\""}},
        {"p \"\"", {"p", ""}},
        {"p a\"b c\"d", {"p", "ab cd"}},
        {"p ;rm -rf $(x) `y`", {"p", ";rm", "-rf", "$(x)", "`y`"}},
        {"", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(SplitCommandLine(c.line), c.args) << c.line;
}

}  // namespace
