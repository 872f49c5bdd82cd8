// What every program answers alike on its command line, run against the
// built programs: --version, a usage error in one line on standard error
// that names the wrong argument and points to --help, and the two window
// programs started without a display. And the words of the socket errors
// that the programs print.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/cli/CommandLine.h"
#include "common/text/SocketErrorText.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/ScratchFolder.h"

namespace zqm::test {
namespace {

// What a finished child leaves behind. The two streams are kept apart so that a test can demand
// that one of them is empty while it compares the other letter for letter.
struct ProgramRun {
    int status = -1;
    std::string output;
    std::string errors;
};

ProgramRun RunProgram(const std::vector<std::string>& args, const ChildOptions& base = {}) {
    ChildOptions options = base;
    options.errors = ChildStream::Pipe;
    ChildProcess child(args, options);
    ProgramRun run;
    // Both streams are drained before Wait: a child that blocks on a full pipe would never exit.
    // EXPECT is used since ASSERT leaves with a bare return, which a function with a result cannot
    // compile.
    EXPECT_TRUE(child.ReadToEnd(&run.output, &run.errors, 60000)) << args[0];
    run.status = child.Wait();
    return run;
}

// The program's own name: without its folder, nor the ".exe" of a Windows
// program.
std::string BaseName(const std::string& path) {
    // Either kind of slash ends the folder part. With no slash at all find_last_of gives npos, and
    // npos + 1 wraps to 0, so the whole text is kept.
    std::string name = path.substr(path.find_last_of("/\\") + 1);
    // The size test keeps the subtraction from wrapping on short names and leaves a file called
    // just ".exe" alone. For "tool.exe", size 8, the compare starts at 4 and the name is cut to
    // "tool". Capital ".EXE" does not match.
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".exe") == 0)
        name.resize(name.size() - 4);
    return name;
}

// The paths come from macros set by the build. One macro stands for each optional group, so a
// build that defines ZQM_BENCH_AGENT or ZQM_MCLIENT must define the rest of that group too, or the
// list does not compile.
const std::vector<std::string>& Programs() {
    static const std::vector<std::string> programs = {
        ZQM_AGENT,
        ZQM_MANAGER,
        ZQM_SC,
        ZQM_CONSOLE_TOOL,
        ZQM_DBLIST,
#ifdef ZQM_BENCH_AGENT
        ZQM_BENCH_AGENT,
        ZQM_BENCH_CONSOLE,
        ZQM_BENCH_SQL_DATA,
        ZQM_BENCH_NET,
        ZQM_BENCH_TRANSFER,
        ZQM_BENCH_PATCH_INFO,
#endif
#ifdef ZQM_MCLIENT
        ZQM_MCLIENT,
        ZQM_PATCHER_PROGRAM,
        ZQM_WINDOW_SHOT,
        ZQM_PATCH_WINDOW_SHOT,
        ZQM_BENCH_PATCH_RUN,
        ZQM_BENCH_SERVICE_WINDOW,
#endif
    };
    return programs;
}

TEST(CommandLineTest, EveryProgramAnswersVersionWithTheKitsVersion) {
    // Ties the version linked into this test to the macro that the programs' answers are compared
    // with below.
    EXPECT_STREQ(KitVersion(), ZQM_KIT_VERSION);
    for (const std::string& program : Programs()) {
        const ProgramRun run = RunProgram({program, "--version"});
        EXPECT_EQ(run.status, 0) << program;
        // The macro must be a string literal, as it is joined to its neighbours at compile time.
        // The whole output is compared, so an extra line or a missing newline fails.
        EXPECT_EQ(run.output, BaseName(program) + " (Tavrin server kit) " ZQM_KIT_VERSION "\n");
        EXPECT_EQ(run.errors, "") << program;
    }
}

TEST(CommandLineTest, AUsageErrorIsOneLineNamingTheArgument) {
    // The texts are matched exactly, quotes included: some programs put the wrong argument in
    // quotes and others do not.
    const struct {
        std::vector<std::string> args;
        std::string line;  // after "PROGRAM: "
    } cases[] = {
        {{ZQM_AGENT, "--config"}, "--config needs a file name"},
        {{ZQM_AGENT, "--bogus"}, "unknown argument '--bogus'"},
        {{ZQM_MANAGER, "--port", "x", "status"}, "--port x is not a port number (1 to 65535)"},
        {{ZQM_MANAGER, "--timeout"}, "--timeout needs a value"},
        {{ZQM_MANAGER, "ls"}, "usage: zqm-manager [OPTIONS] ls REMOTE-PATH"},
        {{ZQM_SC, "--root"}, "--root needs a folder"},
        {{ZQM_SC}, "no command given"},
        {{ZQM_CONSOLE_TOOL, "frob"}, "unknown command frob"},
        {{ZQM_DBLIST}, "no command given"},
        {{ZQM_DBLIST, "genkey", "only-one"}, "genkey takes PRIVATE_KEY PUBLIC_KEY"},
        {{ZQM_DBLIST, "frob"}, "unknown command 'frob'"},
#ifdef ZQM_BENCH_AGENT
        {{ZQM_BENCH_AGENT, "--bogus"}, "unknown argument or missing value: --bogus"},
        {{ZQM_BENCH_CONSOLE, "--rounds"}, "unknown argument or missing value: --rounds"},
        {{ZQM_BENCH_SQL_DATA, "--bogus"}, "unknown argument or missing value: --bogus"},
        {{ZQM_BENCH_NET, "--bogus"}, "unknown argument --bogus"},
        {{ZQM_BENCH_TRANSFER, "--files"}, "unknown argument or missing value: --files"},
#endif
#ifdef ZQM_MCLIENT
        {{ZQM_BENCH_PATCH_RUN, "--bogus"}, "unknown argument or missing value: --bogus"},
        {{ZQM_WINDOW_SHOT, "out.png"}, "takes OUTPUT.png and TEST_SERVICE"},
#endif
    };
    for (const auto& c : cases) {
        const std::string name = BaseName(c.args[0]);
        const ProgramRun run = RunProgram(c.args);
        // Status 2 marks a wrong command line, as against status 1 for a missing display in the
        // test further down.
        EXPECT_EQ(run.status, 2) << name << " " << c.line;
        EXPECT_EQ(run.output, "") << name;
        // For the case "--bogus" with a program NAME this expects "NAME: unknown argument
        // '--bogus' (try NAME --help)" and one newline, nothing before or after.
        EXPECT_EQ(run.errors, name + ": " + c.line + " (try " + name + " --help)\n");
    }
}

#ifdef ZQM_MCLIENT
// Without a display Qt would print its own lines and abort; the programs
// say what is missing in one line and end with status 1, having done
// nothing.
TEST(CommandLineTest, AWindowProgramWithoutADisplaySaysSoInOneLine) {
    const ScratchFolder folder("no-display");
    ChildOptions options;
    options.folder = folder.Text();
    // QT_QPA_PLATFORM is emptied too: a test machine may have it set to offscreen, the very way
    // out that the message offers, and the error would then not appear.
    options.environment = {"DISPLAY=", "WAYLAND_DISPLAY=", "QT_QPA_PLATFORM="};
    const struct {
        std::vector<std::string> args;
        std::string alternative;
    } cases[] = {
        {{ZQM_MCLIENT}, "start it on a desktop, or set QT_QPA_PLATFORM=offscreen"},
        {{ZQM_PATCHER_PROGRAM, "p.zip", "serverpatch"}, "run it on a desktop, or use --headless"},
    };
    for (const auto& c : cases) {
        const std::string name = BaseName(c.args[0]);
        // The patcher is given p.zip and serverpatch, which this test never creates, so the
        // display has to be missed before either name is complained about.
        const ProgramRun run = RunProgram(c.args, options);
        EXPECT_EQ(run.status, 1) << name;
        EXPECT_EQ(run.errors, name +
                                  ": no display to show the window on (neither DISPLAY nor "
                                  "WAYLAND_DISPLAY is set); " +
                                  c.alternative + "\n");
    }
    // Checked once after both runs, so a file left by either program fails it.
    EXPECT_TRUE(std::filesystem::is_empty(folder.Path())) << "nothing was done in the folder";
}
#endif

TEST(SocketErrorTextTest, CodesReadAsWordsWithTheirNumber) {
    EXPECT_EQ(SocketErrorText(10048), "the address is in use (10048)");
    EXPECT_EQ(SocketErrorText(10051), "network unreachable (10051)");
    EXPECT_EQ(SocketErrorText(10061), "connection refused (10061)");
    // A code without words of its own falls back to the bare number, without brackets.
    EXPECT_EQ(SocketErrorText(12345), "socket error 12345");
}

}  // namespace
}  // namespace zqm::test
