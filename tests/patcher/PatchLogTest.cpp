/*
 * Checks the patch log through its free functions and the files they leave behind, and also the
 * base folder setting and the stdout pane. The fixture points the log at a scratch base folder and
 * attaches a pane that keeps its lines in memory, so a test can compare what reached the log file,
 * the history file and the pane. Streams, pane, base folder and error count are shared by the
 * whole process, so SetUp and TearDown put them into a known state around a test. Messages reads a
 * file back without its time stamps, so results do not depend on the clock.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "patcher/base/BaseFolder.h"
#include "patcher/log/PatchLog.h"
#include "tests/support/ScratchFolder.h"

namespace fs = std::filesystem;

namespace {

class MemoryPane : public zqm::PatchLogPane {
public:
    // Copies the text, so the caller's buffer may be reused as soon as the call returns.
    void AppendLine(const char* text) override { lines.emplace_back(text); }
    std::vector<std::string> lines;
};

// The messages of a log file: every line stripped of its time stamp
// ("YYYY-MM-DD hh:mm:ss ") and its line end (0D 0D 0A).
std::vector<std::string> Messages(const fs::path& file) {
    // Binary mode keeps the bytes 0D 0D 0A as they are. A missing file reads as empty text and so
    // gives no messages.
    std::ifstream in(file, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    const std::string text = ss.str();
    std::vector<std::string> out;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t end = text.find("\r\r\n", pos);
        if (end == std::string::npos) {
            ADD_FAILURE() << "unterminated line in " << file;
            break;
        }
        const std::string line = text.substr(pos, end - pos);
        EXPECT_GE(line.size(), 20u);
        EXPECT_EQ(line[4], '-');
        EXPECT_EQ(line[19], ' ');
        // The stamp is 10 characters of date, a space, 8 of time and a space, 20 in all, so the
        // message starts at index 20.
        out.push_back(line.substr(20));
        pos = end + 3;
    }
    return out;
}

class PatchLogTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_dir = m_scratch.Path();
        zqm::SetBaseFolder(m_dir.string());
        // Closes streams an earlier test may have left open, so that nothing more is written into
        // that test's folder.
        zqm::ClosePatchLog();
        zqm::CloseHistoryLog();
        zqm::SetPatchErrorCount(0);
        zqm::AttachPatchLogPane(&m_pane);
    }
    void TearDown() override {
        // The pane is a member of the fixture and dies with it, so the log must let go of its
        // pointer first.
        zqm::AttachPatchLogPane(nullptr);
        zqm::ClosePatchLog();
        zqm::CloseHistoryLog();
        zqm::SetBaseFolder(".");
    }
    fs::path LogFile(const std::string& name) const { return m_dir / "LogPatch" / "Log" / name; }

    zqm::test::ScratchFolder m_scratch{"patchlog"};

    fs::path m_dir;
    MemoryPane m_pane;
};

TEST_F(PatchLogTest, FileNameIsThePackagePathAfterItsLastSeparator) {
    // Both separators count, whichever comes last: "mixed/a\b/p0103" gives "p0103". The dot in
    // "dir.v2" plays no part, and ".log" is added behind the extension the name already has.
    struct Case {
        const char* path;
        const char* file;
    } cases[] = {
        {"D:\\patches\\p0101.zip", "p0101.zip.log"},
        {"/srv/patch/dir.v2/p0102.zip", "p0102.zip.log"},
        {"mixed/a\\b/p0103", "p0103.log"},
        {"plain.zip", "plain.zip.log"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(zqm::SPatchLog::PatchLogFileName(c.path), c.file) << c.path;
        ASSERT_TRUE(zqm::OpenPatchLog(c.path)) << c.path;
        EXPECT_TRUE(fs::is_regular_file(LogFile(c.file))) << c.path;
    }
    // The start line goes to the file only.
    EXPECT_TRUE(m_pane.lines.empty());
}

TEST_F(PatchLogTest, SameFileNameInTwoFoldersAndTwoOpensAppend) {
    ASSERT_TRUE(zqm::OpenPatchLog("a/p.zip"));
    zqm::LogInfo("first %d", 1);
    ASSERT_TRUE(zqm::OpenPatchLog("b\\p.zip"));  // closes and reopens the same file
    zqm::LogInfo("second");
    zqm::ClosePatchLog();
    zqm::LogInfo("after close");  // no stream: dropped from the file, still on the pane
    // An open writes one start line and keeps what the file holds, so two opens of "p.zip.log"
    // leave two start lines.
    const std::vector<std::string> expected = {"____start_patch_log", "first 1",
                                               "____start_patch_log", "second"};
    EXPECT_EQ(Messages(LogFile("p.zip.log")), expected);
    EXPECT_EQ(m_pane.lines, (std::vector<std::string>{"first 1", "second", "after close"}));
}

TEST_F(PatchLogTest, EachOperationWritesWhereItShouldWithItsMark) {
    ASSERT_TRUE(zqm::OpenHistoryLog());
    // Opening creates the folder and the file, also when nothing follows.
    EXPECT_TRUE(fs::is_regular_file(m_dir / "LogPatch" / "__history_ZQMServer_Patch.ini"));
    ASSERT_TRUE(zqm::OpenPatchLog("x.zip"));
    zqm::LogInfo("info %s", "i");
    zqm::LogError("error %d", 7);
    zqm::LogWarning("warn");
    zqm::LogPane("pane only");
    zqm::LogHistory("success %s", "x.zip");
    zqm::ClosePatchLog();
    zqm::CloseHistoryLog();

    EXPECT_EQ(Messages(LogFile("x.zip.log")),
              (std::vector<std::string>{"____start_patch_log", "info i", "<error> error 7",
                                        "<warning> warn"}));
    EXPECT_EQ(m_pane.lines, (std::vector<std::string>{"info i", "<error> error 7", "<warning> warn",
                                                      "pane only"}));
    EXPECT_EQ(Messages(m_dir / "LogPatch" / "__history_ZQMServer_Patch.ini"),
              (std::vector<std::string>{"success x.zip"}));
    // LogError alone raises the count; the info, warning, pane and history calls leave it at 1.
    EXPECT_EQ(zqm::PatchErrorCount(), 1u);
}

TEST_F(PatchLogTest, PercentSignsInArgumentsAreWrittenVerbatim) {
    ASSERT_TRUE(zqm::OpenHistoryLog());
    ASSERT_TRUE(zqm::OpenPatchLog("D:\\p%s%d\\100%_%n.zip"));
    // A second formatting pass over the finished message would take "%s%d" or "%n" from the
    // argument as directives, so the text must be formatted just once.
    zqm::LogInfo("<begin Patch::zip file process> %s", "D:\\p%s%d\\100%_%n.zip");
    zqm::LogError("failed %s", "%s %d %%");
    zqm::LogHistory("success %s", "%x%n");
    // The log is still open here, so a line must be in the file as soon as its call returns.
    EXPECT_EQ(Messages(LogFile("100%_%n.zip.log")),
              (std::vector<std::string>{"____start_patch_log",
                                        "<begin Patch::zip file process> D:\\p%s%d\\100%_%n.zip",
                                        "<error> failed %s %d %%"}));
    EXPECT_EQ(m_pane.lines[1], "<error> failed %s %d %%");
    zqm::CloseHistoryLog();
    EXPECT_EQ(Messages(m_dir / "LogPatch" / "__history_ZQMServer_Patch.ini"),
              (std::vector<std::string>{"success %x%n"}));
}

TEST_F(PatchLogTest, MessagesAreCutTo16383CharactersMarkIncluded) {
    ASSERT_TRUE(zqm::OpenPatchLog("cut.zip"));
    const std::string longText(20000, 'x');
    zqm::LogError("%s", longText.c_str());
    zqm::LogInfo("%s", longText.c_str());
    const std::vector<std::string> lines = Messages(LogFile("cut.zip.log"));
    ASSERT_EQ(lines.size(), 3u);
    // The mark "<error> " takes 8 of the 16383 characters, which leaves room for 16375 of the
    // 20000 x.
    EXPECT_EQ(lines[1], "<error> " + std::string(16383 - 8, 'x'));
    EXPECT_EQ(lines[2], std::string(16383, 'x'));
    ASSERT_EQ(m_pane.lines.size(), 2u);
    EXPECT_EQ(m_pane.lines[0].size(), 16383u);
    EXPECT_EQ(m_pane.lines[1].size(), 16383u);
}

TEST_F(PatchLogTest, WithoutAPaneNothingIsWrittenButErrorsCount) {
    zqm::AttachPatchLogPane(nullptr);
    ASSERT_TRUE(zqm::OpenHistoryLog());
    ASSERT_TRUE(zqm::OpenPatchLog("early.zip"));
    zqm::LogInfo("info");
    zqm::LogError("e1");
    zqm::LogError("e2");
    zqm::LogWarning("w");
    zqm::LogHistory("h");
    EXPECT_EQ(zqm::PatchErrorCount(), 2u);
    // The start line comes from OpenPatchLog itself and needs no pane, while the messages after it
    // reach neither file.
    EXPECT_EQ(Messages(LogFile("early.zip.log")),
              (std::vector<std::string>{"____start_patch_log"}));
    EXPECT_TRUE(Messages(m_dir / "LogPatch" / "__history_ZQMServer_Patch.ini").empty());
}

TEST_F(PatchLogTest, ErrorCountIsUnsigned32BitAndWraps) {
    zqm::SetPatchErrorCount(0xFFFFFFFFu);
    zqm::LogError("one more");
    EXPECT_EQ(zqm::PatchErrorCount(), 0u);
    zqm::LogWarning("a warning is not an error");
    EXPECT_EQ(zqm::PatchErrorCount(), 0u);
}

TEST_F(PatchLogTest, AFolderThatCannotBeCreatedLeavesThePaneAndTheCount) {
    // "LogPatch" exists as a regular file: neither log can be opened.
    std::ofstream(m_dir / "LogPatch") << "in the way";
    EXPECT_FALSE(zqm::OpenHistoryLog());
    EXPECT_FALSE(zqm::OpenPatchLog("blocked.zip"));
    zqm::LogInfo("still shown");
    zqm::LogError("still counted");
    zqm::LogHistory("dropped");
    EXPECT_EQ(m_pane.lines, (std::vector<std::string>{"still shown", "<error> still counted"}));
    EXPECT_EQ(zqm::PatchErrorCount(), 1u);
    EXPECT_TRUE(fs::is_regular_file(m_dir / "LogPatch"));
}

TEST(BaseFolderTest, SetReadAndCut) {
    ASSERT_TRUE(zqm::InitBaseFolderFromCurrentDirectory());
    EXPECT_EQ(zqm::BaseFolder(), fs::current_path().string());
    zqm::SetBaseFolder(std::string(300, 'b'));
    EXPECT_EQ(zqm::BaseFolder(), std::string(259, 'b'));
    // An empty setting acts like ".", so "LogPatch/x" becomes "./LogPatch/x" and not the absolute
    // path "/LogPatch/x".
    zqm::SetBaseFolder("");
    EXPECT_EQ(zqm::BasePath("LogPatch/x"), "./LogPatch/x");
}

TEST(StdoutLogPaneTest, PrintsEachLineWithALineEnd) {
    std::FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    zqm::StdoutLogPane pane(out);
    pane.AppendLine("first 100%s");
    pane.AppendLine("<error> second");
    // Switching one stream from writing to reading needs a reposition in between. The "%s" of the
    // first line must come back as text, not be used as a format.
    std::rewind(out);
    char buffer[128] = {};
    const std::size_t n = std::fread(buffer, 1, sizeof buffer - 1, out);
    std::fclose(out);
    EXPECT_EQ(std::string(buffer, n), "first 100%s\n<error> second\n");
}

}  // namespace
