// Running a program with its output collected: both streams apart, the exit
// status, the time limit, and output larger than a pipe holds.
#include <gtest/gtest.h>

#include <chrono>

#include "platform/CapturedProcess.h"

namespace zqm::platform {
namespace {

#ifndef _WIN32  // Linux only: the programs run are /bin/sh scripts

TEST(CapturedProcessTest, CollectsBothStreamsAndTheExitStatus) {
    const CapturedRun run =
        RunCaptured({"/bin/sh", "-c", "printf 'one\\ntwo'; echo wrong >&2; exit 3"}, 20000);
    EXPECT_TRUE(run.started);
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(run.exitCode, 3);
    EXPECT_EQ(run.output, "one\ntwo");
    EXPECT_EQ(run.errors, "wrong\n");
}

TEST(CapturedProcessTest, OutputBeyondAPipeOnBothStreamsDoesNotStall) {
    const CapturedRun run = RunCaptured(
        {"/bin/sh", "-c", "head -c 300000 /dev/zero >&2; head -c 200000 /dev/zero"}, 60000);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.output.size(), 200000u);
    EXPECT_EQ(run.errors.size(), 300000u);
}

// The limit holds whether the program keeps its output open or closes it and
// goes on.
TEST(CapturedProcessTest, AProgramBeyondItsTimeLimitIsKilled) {
    for (const char* script : {"echo begun; sleep 60", "echo begun; exec >&- 2>&-; sleep 60"}) {
        const auto start = std::chrono::steady_clock::now();
        const CapturedRun run = RunCaptured({"/bin/sh", "-c", script}, 300);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30)) << script;
        EXPECT_TRUE(run.timedOut) << script;
        EXPECT_EQ(run.exitCode, -1);
        EXPECT_EQ(run.output, "begun\n");
    }
}

TEST(CapturedProcessTest, AMissingProgramSaysWhy) {
    const CapturedRun run = RunCaptured({"/nonexistent/zqm-nothing"}, 1000);
    EXPECT_FALSE(run.started);
    EXPECT_EQ(run.startError, "cannot start /nonexistent/zqm-nothing: No such file or directory");
}

#else
// The same facility on Windows, with the test helper program (the kit has no
// shell there): its usage line on the error stream and its exit status, a
// run that holds past its limit, a missing program.
TEST(CapturedProcessTest, CollectsTheStreamsTheExitStatusAndKillsAtTheLimit) {
    const std::string helper = ZQM_NAMED_OBJECT_HELPER;
    const CapturedRun usage = RunCaptured({helper}, 60000);
    EXPECT_TRUE(usage.started) << usage.startError;
    EXPECT_FALSE(usage.timedOut);
    EXPECT_EQ(usage.exitCode, 64);
    EXPECT_EQ(usage.output, "");
    EXPECT_EQ(usage.errors.rfind("usage: ", 0), 0u) << usage.errors;

    const auto start = std::chrono::steady_clock::now();
    const CapturedRun held = RunCaptured({helper, "stop"}, 500);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
    EXPECT_TRUE(held.timedOut);
    EXPECT_EQ(held.exitCode, -1);
    EXPECT_EQ(held.output, "ready\r\n");

    const CapturedRun missing = RunCaptured({"C:\\nonexistent\\zqm-nothing.exe"}, 1000);
    EXPECT_FALSE(missing.started);
    EXPECT_EQ(missing.startError.rfind("cannot start C:\\nonexistent\\zqm-nothing.exe: ", 0), 0u)
        << missing.startError;
}
#endif

}  // namespace
}  // namespace zqm::platform
