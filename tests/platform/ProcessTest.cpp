#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/Environment.h"
#include "platform/Files.h"
#include "platform/NamedEvent.h"
#include "platform/Process.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/ScratchFolder.h"

namespace fs = std::filesystem;
using namespace zqm::platform;

namespace {

class ProcessTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_dir = m_scratch.Path();
        ASSERT_TRUE(CurrentDirectory(m_savedCwd));
    }
    void TearDown() override { SetCurrentDirectory(m_savedCwd); }
    std::vector<std::string> Lines(const fs::path& file) {
        std::ifstream in(file);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
    // Starts and waits; the exit code, or -1.
    int Run(const std::vector<std::string>& args, const StartOptions& base = {}) {
        StartOptions options = base;
        options.waitable = true;
        int pid = 0;
        if (!StartProcess(args, options, &pid)) return -1;
        int code = -1;
        return WaitProcess(pid, 10000, &code) ? code : -1;
    }
    zqm::test::ScratchFolder m_scratch{"proc"};
    fs::path m_dir;
    std::string m_savedCwd;
};

const std::string kHelper = ZQM_NAMED_OBJECT_HELPER;
const std::string kHelperName = fs::path(kHelper).filename().string();

TEST_F(ProcessTest, ArgumentsReachTheProgramUntouchedWithoutAShell) {
    const fs::path out = m_dir / "out.txt";
    ASSERT_EQ(Run({kHelper, "args", out.string(), "a b", ";echo hi", "$(id)", "*", "\"q\""}), 7);
    const std::vector<std::string> expected = {m_savedCwd, "a b", ";echo hi",
                                               "$(id)",    "*",   "\"q\""};
    EXPECT_EQ(Lines(out), expected);
}

#ifndef _WIN32  // Linux only: the started folder is spelled as on disk
TEST_F(ProcessTest, CommandLineIsSplitAndStartsInTheGivenFolder) {
    fs::create_directories(m_dir / "Run");
    const fs::path out = m_dir / "cl.txt";
    StartOptions options;
    options.workingDirectory = m_dir.string() + "\\RUN";
    options.waitable = true;
    int pid = 0;
    ASSERT_TRUE(StartCommandLine("\"" + kHelper + "\" args " + out.string() + " \"two words\" x",
                                 options, &pid));
    int code = -1;
    ASSERT_TRUE(WaitProcess(pid, 10000, &code));
    EXPECT_EQ(code, 7);
    const std::vector<std::string> expected = {(m_dir / "Run").string(), "two words", "x"};
    EXPECT_EQ(Lines(out), expected);
}
#endif

#ifndef _WIN32  // Linux only: programs without the .exe suffix, and PATH split at colons
TEST_F(ProcessTest, LookupBesideTheProgramThenCurrentFolderThenPath) {
    // Beside the starting program: the helper is built next to this test.
    std::string found;
    ASSERT_TRUE(FindProgram(kHelperName, found));
    EXPECT_EQ(fs::path(found), fs::path(kHelper));
    ASSERT_TRUE(FindProgram(kHelperName + ".exe", found))
        << "a Windows .exe name finds the program";

    // The current folder.
    fs::create_directories(m_dir / "cwd");
    fs::copy_file(kHelper, m_dir / "cwd" / "zqm_cwd_prog");
    ASSERT_TRUE(SetCurrentDirectory((m_dir / "cwd").string()));
    ASSERT_TRUE(FindProgram("ZQM_CWD_PROG.exe", found));
    EXPECT_EQ(fs::canonical(found), fs::canonical(m_dir / "cwd" / "zqm_cwd_prog"));

    // PATH, and a started program found there runs.
    fs::create_directories(m_dir / "onpath");
    fs::copy_file(kHelper, m_dir / "onpath" / "zqm_path_prog");
    const std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
    zqm::platform::SetEnvironmentValue("PATH",
                                       ("/nonexistent:" + (m_dir / "onpath").string()).c_str());
    const bool onPath = FindProgram("zqm_path_prog", found);
    const int code = Run({"zqm_path_prog", "args", (m_dir / "p.txt").string()});
    zqm::platform::SetEnvironmentValue("PATH", oldPath.c_str());
    EXPECT_TRUE(onPath);
    EXPECT_EQ(code, 7);

    EXPECT_FALSE(FindProgram("zqm_no_such_program", found));
    EXPECT_FALSE(StartProcess({"zqm_no_such_program"}));
    // A file that cannot be executed is not a program.
    std::ofstream(m_dir / "cwd" / "data.txt") << "x";
    EXPECT_FALSE(FindProgram("data.txt", found));
}
#endif

#ifndef _WIN32  // Linux only: programs without the .exe suffix
TEST_F(ProcessTest, ProgramWithAFolderIsTakenFromTheCurrentDirectory) {
    fs::create_directories(m_dir / "bin");
    fs::copy_file(kHelper, m_dir / "bin" / "zq_game");
    ASSERT_TRUE(SetCurrentDirectory(m_dir.string()));
    EXPECT_EQ(Run({"Bin\\zq_game.exe", "args", (m_dir / "g.txt").string()}), 7);
    EXPECT_TRUE(fs::exists(m_dir / "g.txt"));
    // Found from here even when it is to start in another folder.
    StartOptions elsewhere;
    elsewhere.workingDirectory = (m_dir / "bin").string();
    EXPECT_EQ(Run({"bin/zq_game", "args", (m_dir / "h.txt").string()}, elsewhere), 7);
    EXPECT_TRUE(fs::exists(m_dir / "h.txt"));
}
#endif

// A stop request from outside reaches a program that waits for it. Linux
// only: on Windows it is a console control event, which needs a console
// that the test and the program share; Wine gives the test none.
#ifndef _WIN32
TEST_F(ProcessTest, AStopRequestReachesTheProgramWaitingForIt) {
    zqm::test::ChildProcess child({kHelper, "stop"});
    ASSERT_TRUE(child.Started()) << child.StartError();
    ASSERT_EQ(child.ReadLine(), "ready");
    child.Terminate();
    EXPECT_EQ(child.ReadLine(), std::to_string(SIGTERM));
    EXPECT_EQ(child.Wait(), 0);
}
#endif

#ifdef _WIN32
// Windows programs carry their suffix: a name without it finds the .exe,
// beside the starting program and in the current folder, and a program
// named with a folder is taken from the current folder in any case.
TEST_F(ProcessTest, WindowsProgramsAreFoundWithOrWithoutTheirSuffix) {
    std::string found;
    ASSERT_TRUE(FindProgram(kHelperName, found));
    EXPECT_EQ(fs::path(found), fs::path(kHelper));
    const std::string stem = fs::path(kHelper).stem().string();
    ASSERT_TRUE(FindProgram(stem, found));
    EXPECT_EQ(fs::path(found), fs::path(kHelper));

    fs::create_directories(m_dir / "Bin");
    fs::copy_file(kHelper, m_dir / "Bin" / "zq_game.exe");
    ASSERT_TRUE(SetCurrentDirectory(m_dir.string()));
    EXPECT_EQ(Run({"bin\\ZQ_GAME", "args", (m_dir / "g.txt").string()}), 7);
    EXPECT_TRUE(fs::exists(m_dir / "g.txt"));
    StartOptions elsewhere;
    elsewhere.workingDirectory = (m_dir / "Bin").string();
    EXPECT_EQ(Run({"bin/zq_game.exe", "args", (m_dir / "h.txt").string(), "two words"}, elsewhere),
              7);
    const std::vector<std::string> expected = {(m_dir / "Bin").string(), "two words"};
    EXPECT_EQ(Lines(m_dir / "h.txt"), expected);
    EXPECT_FALSE(FindProgram("zqm_no_such_program", found));
}
#endif

#ifndef _WIN32  // a POSIX kill and its exit status, 128 + signal
TEST_F(ProcessTest, WaitReportsTimeOutAndKilledProcesses) {
    StartOptions options;
    options.waitable = true;
    int pid = 0;
    const std::string eventName = "zqm_proc_" + std::to_string(::getpid());
    ASSERT_TRUE(StartProcess({kHelper, "wait", eventName, "5000"}, options, &pid));
    int code = 0;
    EXPECT_FALSE(WaitProcess(pid, 50, &code));
    ::kill(pid, SIGKILL);
    ASSERT_TRUE(WaitProcess(pid, 5000, &code));
    EXPECT_EQ(code, 128 + SIGKILL);
    // The killed process left its event's files behind; taking the name
    // afresh and closing it removes them.
    NamedEvent cleanup;
    EXPECT_EQ(cleanup.CreateOrOpen(eventName), OpenResult::Created);
}
#endif

}  // namespace
