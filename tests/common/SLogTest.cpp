/*
 * Exercises zqm::SLog against real files: opening, the line layout, the length limits, writes from
 * several threads and folder lookup. Each test opens a log in the fixture's scratch folder,
 * writes, and reads the bytes back in binary mode, so that the exact line ending can be checked.
 * The expected positions rest on a 19-character stamp, which StartsWithStamp tests.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "common/log/SLog.h"
#include "tests/support/ScratchFolder.h"

namespace fs = std::filesystem;

namespace {

// "YYYY-MM-DD hh:mm:ss" at the start of a line. (std::regex is avoided: GCC 12
// reports false maybe-uninitialized warnings in it under the sanitizers.)
bool StartsWithStamp(const std::string& line) {
    // A 'd' stands for one digit and any other character must match itself. The array has 20 bytes
    // with its NUL, so 19 characters are compared, and a shorter line is refused before it is
    // indexed.
    static const char kLayout[] = "dddd-dd-dd dd:dd:dd";
    if (line.size() < sizeof kLayout - 1) return false;
    for (std::size_t i = 0; i + 1 < sizeof kLayout; ++i) {
        const bool digit = line[i] >= '0' && line[i] <= '9';
        if (kLayout[i] == 'd' ? !digit : line[i] != kLayout[i]) return false;
    }
    return true;
}

class SLogTest : public ::testing::Test {
protected:
    void SetUp() override { m_dir = m_scratch.Path(); }

    // Binary mode keeps the "\r\r\n" endings as written. A file that cannot be opened also gives
    // "", so an empty result alone does not prove that the file exists.
    static std::string ReadAll(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }

    zqm::test::ScratchFolder m_scratch{"slog"};

    fs::path m_dir;
};

TEST_F(SLogTest, OpenCreatesEveryFolderAndWritesTheLineLayout) {
    zqm::SLog log;
    // Both separators are mixed on purpose: Open has to treat the backslash as one on Linux too,
    // where the file system takes it as an ordinary character.
    const std::string path = m_dir.string() + "\\Logs\\a/b\\x.log";
    ASSERT_TRUE(log.Open(path.c_str(), true));
    EXPECT_TRUE(fs::is_directory(m_dir / "Logs" / "a" / "b"));
    EXPECT_TRUE(log.WriteNumbered(1, 1, "SWorker::Run():io_operation 100%s %d"));
    log.Close();
    const std::string text = ReadAll(m_dir / "Logs" / "a" / "b" / "x.log");
    EXPECT_TRUE(StartsWithStamp(text)) << text;
    // The text starts at 19, just after the stamp. "%s" and "%d" come back unchanged, so
    // WriteNumbered must not use its message as a format.
    EXPECT_EQ(text.substr(19), " 1 1 SWorker::Run():io_operation 100%s %d\r\r\n");
}

TEST_F(SLogTest, AppendKeepsAndTruncateEmpties) {
    const std::string path = (m_dir / "t.log").string();
    {
        zqm::SLog log;
        ASSERT_TRUE(log.Open(path.c_str(), true));
        log.Write("first");
    }
    {
        zqm::SLog log;
        ASSERT_TRUE(log.Open(path.c_str(), true));
        log.Write("second");
    }
    const std::string both = ReadAll(path);
    EXPECT_NE(both.find("first"), std::string::npos);
    EXPECT_NE(both.find("second"), std::string::npos);

    zqm::SLog log;
    ASSERT_TRUE(log.Open(path.c_str(), false));
    // The file is already empty after Open, before anything is written.
    EXPECT_EQ(ReadAll(path), "");
}

TEST_F(SLogTest, WriteFailsWhenClosedOrNeverOpened) {
    zqm::SLog log;
    EXPECT_FALSE(log.Write("x"));
    ASSERT_TRUE(log.Open((m_dir / "c.log").string().c_str(), false));
    log.Close();
    EXPECT_FALSE(log.WriteNumbered(1, 1, "x"));
    // "c.log" is a file by now, so it cannot serve as a folder and Open has to fail.
    EXPECT_FALSE(log.Open((m_dir / "c.log" / "under_a_file.log").string().c_str(), true));
    EXPECT_FALSE(log.Write("x"));
}

TEST_F(SLogTest, LongMessagesAreCut) {
    zqm::SLog log;
    const std::string path = (m_dir / "long.log").string();
    ASSERT_TRUE(log.Open(path.c_str(), false));
    const std::string big(20000, 'x');
    log.WriteNumbered(1, 1, big.c_str());
    log.WriteFormatted(1, 1, "%s", big.c_str());
    log.Close();
    std::ifstream in(path, std::ios::binary);
    std::string l1, l2;
    std::getline(in, l1);
    std::getline(in, l2);
    // stamp (19) + blank + message + "\r\r"
    EXPECT_EQ(l1.size(), 19u + 1u + zqm::SLog::kMaxMessage + 2u);
    // The numbers "1 1 " count towards kMaxMessage in the first line but come on top of
    // kMaxFormatted here, hence the extra 4.
    EXPECT_EQ(l2.size(), 19u + 1u + 4u + zqm::SLog::kMaxFormatted + 2u);
}

TEST_F(SLogTest, ConcurrentWritersProduceWholeLines) {
    zqm::SLog log;
    const std::string path = (m_dir / "mt.log").string();
    ASSERT_TRUE(log.Open(path.c_str(), false));
    constexpr int kThreads = 4, kLines = 500;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&log, t] {
            const std::string text = "thread" + std::to_string(t) + std::string(200, char('a' + t));
            for (int i = 0; i < kLines; ++i) log.WriteNumbered(t, i, text.c_str());
        });
    }
    // All writers must be done before the log is closed.
    for (auto& th : threads) th.join();
    log.Close();
    std::ifstream in(path, std::ios::binary);
    int count = 0;
    for (std::string l; std::getline(in, l); ++count) {
        ASSERT_TRUE(StartsWithStamp(l)) << l;
        ASSERT_GT(l.size(), 21u) << l;
        const int t = l[20] - '0';
        ASSERT_TRUE(t >= 0 && t < kThreads) << l;
        // Index 20 is the one-digit thread number, 21 a blank, and the line number starts at 22.
        const std::size_t numberEnd = l.find(' ', 22);
        ASSERT_NE(numberEnd, std::string::npos) << l;
        // The line number is taken from the line itself: the order of lines is left open, but text
        // mixed from two threads would differ.
        const std::string expected = l.substr(0, numberEnd) + " thread" + std::to_string(t) +
                                     std::string(200, char('a' + t)) + "\r\r";
        EXPECT_EQ(l, expected);
    }
    EXPECT_EQ(count, kThreads * kLines);
}

#ifndef _WIN32  // Linux only: a case-sensitive file system
TEST_F(SLogTest, ExistingFoldersAndFileAreFoundWithoutRegardToCase) {
    fs::create_directories(m_dir / "LogPatch" / "Log");
    { std::ofstream(m_dir / "LogPatch" / "Log" / "Run.log", std::ios::binary) << "kept\n"; }
    zqm::SLog log;
    const std::string path = m_dir.string() + "\\logpatch\\LOG\\run.LOG";
    ASSERT_TRUE(log.Open(path.c_str(), true));
    ASSERT_TRUE(log.WriteNumbered(1, 1, "more"));
    log.Close();
    EXPECT_FALSE(fs::exists(m_dir / "logpatch")) << "no second folder beside the existing one";
    const std::string content = ReadAll(m_dir / "LogPatch" / "Log" / "Run.log");
    // rfind from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(content.rfind("kept\n", 0), 0u);
    EXPECT_NE(content.find(" 1 1 more\r\r\n"), std::string::npos);
}
#endif

}  // namespace
