// The test support library itself: what a child sees (arguments, folder,
// environment), where its streams go, how it is stopped, and the scratch
// folder's life. The children are /bin/sh scripts so each case says in one
// line what the child does.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/support/ChildProcess.h"
#include "tests/support/Files.h"
#include "tests/support/ProcessRun.h"
#include "tests/support/ScratchFolder.h"

namespace zqm::test {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> Shell(const std::string& script) { return {"/bin/sh", "-c", script}; }

// The environment is checked with env(1), which prints the entries as it
// got them: a shell would hide a name given twice.
TEST(ChildProcessTest, TheChildGetsItsFolderAndEnvironmentAndKeepsItsStreamsApart) {
    ScratchFolder folder("support");
    ::setenv("ZQM_SUPPORT_A", "from the test", 1);
    ::setenv("ZQM_SUPPORT_B", "kept", 1);
    const ProcessResult env =
        RunProcess({"/usr/bin/env"}, {"ZQM_SUPPORT_A=replaced", "ZQM_SUPPORT_C=added"}, "", 10000);
    ::unsetenv("ZQM_SUPPORT_A");
    ::unsetenv("ZQM_SUPPORT_B");
    EXPECT_EQ(env.exitCode, 0);
    std::string ours;
    for (std::size_t at = 0, end; at < env.out.size(); at = end + 1) {
        end = env.out.find('\n', at);
        if (env.out.compare(at, 12, "ZQM_SUPPORT_") == 0) ours += env.out.substr(at, end - at + 1);
    }
    EXPECT_EQ(ours, "ZQM_SUPPORT_B=kept\nZQM_SUPPORT_A=replaced\nZQM_SUPPORT_C=added\n");

    const ProcessResult r =
        RunProcess(Shell("pwd; echo oops >&2; exit 3"), {}, folder.Text(), 10000);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, 3);
    EXPECT_EQ(r.out, folder.Text() + "\n");
    EXPECT_EQ(r.err, "oops\n");
}

TEST(ChildProcessTest, ErrorsIntoTheOutputKeepTheirOrderAndLinesAreReadOneByOne) {
    ChildOptions options;
    options.errors = ChildStream::ToOutput;
    ChildProcess child(Shell("echo one; echo two >&2; printf three"), options);
    ASSERT_TRUE(child.Started()) << child.StartError();
    EXPECT_EQ(child.ReadLine(), "one");
    EXPECT_EQ(child.ReadLine(), "two");
    EXPECT_EQ(child.ReadLine(), "three") << "the last line without its line feed";
    EXPECT_EQ(child.ReadLine(), "") << "end of output";
    EXPECT_EQ(child.Wait(), 0);
    EXPECT_EQ(child.Wait(), 0) << "a reaped child keeps its status";
}

TEST(ChildProcessTest, AProgramThatCannotStartSaysWhich) {
    ChildProcess child({"/nonexistent/zqm-no-such-program"});
    EXPECT_FALSE(child.Started());
    EXPECT_NE(child.StartError().find("/nonexistent/zqm-no-such-program"), std::string::npos)
        << child.StartError();
    const ProcessResult r = RunProcess({"/nonexistent/zqm-no-such-program"}, {}, "", 1000);
    EXPECT_EQ(r.exitCode, -1);
    EXPECT_NE(r.err.find("cannot start"), std::string::npos) << r.err;
}

// Stop: SIGTERM, and SIGKILL only for a child that outlives the grace time.
TEST(ChildProcessTest, StopTerminatesAndKillsOnlyAChildThatIgnoresIt) {
    const struct {
        const char* script;
        int graceMs;
        int status;
    } cases[] = {
        {"trap 'exit 7' TERM; echo ready; while :; do sleep 0.05; done", 20000, 7},
        {"trap '' TERM; echo ready; while :; do sleep 0.05; done", 300, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        ChildProcess child(Shell(c.script));
        ASSERT_EQ(child.ReadLine(), "ready");
        EXPECT_EQ(child.Stop(c.graceMs), c.status);
        EXPECT_FALSE(child.Running());
        EXPECT_EQ(child.Stop(c.graceMs), c.status) << "a stopped child keeps its status";
    }
}

TEST(ChildProcessTest, ReadToEndGivesUpAtItsTimeOut) {
    ChildProcess child(Shell("echo partial; exec sleep 30"));
    std::string out;
    EXPECT_FALSE(child.ReadToEnd(&out, nullptr, 300));
    EXPECT_EQ(out, "partial\n");
    EXPECT_TRUE(child.Running());
    // Closing input ends a child that holds until end of input.
    ChildProcess cat({"/bin/cat"});
    cat.CloseStdin();
    EXPECT_TRUE(cat.ReadToEnd(&out, nullptr, 10000));
    EXPECT_EQ(cat.Wait(), 0);
}

TEST(ScratchFolderTest, EachFolderIsNewAndGoesWithEverythingInIt) {
    fs::path first;
    {
        ScratchFolder a("support");
        ScratchFolder b("support");
        first = a.Path();
        EXPECT_NE(a.Path(), b.Path());
        EXPECT_TRUE(fs::is_directory(a.Path()));
        EXPECT_EQ(a.Path().parent_path(), fs::temp_directory_path());
        WriteFile(a / "deep/er/file.bin", std::string("a\0b", 3));
        EXPECT_EQ(ReadFile(a.File("deep/er/file.bin")), std::string("a\0b", 3));
        EXPECT_EQ(ReadFile(a / "missing"), "");
    }
    EXPECT_FALSE(fs::exists(first));
}

}  // namespace
}  // namespace zqm::test
