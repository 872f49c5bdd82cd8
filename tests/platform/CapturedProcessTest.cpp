// Running a program with its output collected: both streams apart, the exit
// status, the time limit, and output larger than a pipe holds.
#include <gtest/gtest.h>

#include <chrono>

#include "platform/CapturedProcess.h"

namespace zqm::platform {
namespace {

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

}  // namespace
}  // namespace zqm::platform
