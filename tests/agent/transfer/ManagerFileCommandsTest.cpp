// zqm-manager's file commands against a real ZQM_Agent: update (the tool
// serves a share file while the agent runs its update), ls, get, rm-log.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>

#include "tests/agent/transfer/AgentProcess.h"
#include "tests/agent/transfer/TransferFixture.h"

namespace zqm::test {
namespace {

// Runs the command-line tool as a child process against an agent process and judges it by exit
// status, printed text and the files left on disk. The fixture keeps the two sides in sibling
// folders of one scratch folder. A test first writes the Config files and the files to transfer,
// then calls StartAgent, and only then Manager or Update, because both need the agent's port.
// Manager runs the tool once through RunManager, while Update repeats it when the update mutex was
// taken. The tests expect status 0 for a finished command, 1 for a refused or incomplete one and 2
// for update without its share file.
struct ToolResult {
    // Stays -1 when the child never started, which matches none of the statuses the tests expect.
    int status = -1;
    std::string output;  // standard output and standard error
};

// The tool runs in the given folder, so relative arguments such as shares.ini or copy.bin are
// looked up and created there.
ToolResult RunManager(const std::vector<std::string>& args, const std::string& folder) {
    std::vector<std::string> all = {ZQM_MANAGER_TOOL};
    all.insert(all.end(), args.begin(), args.end());
    ChildOptions options;
    options.folder = folder;
    // With both streams in one string a test finds a message whichever stream it was printed on,
    // and an exact comparison of the output also shows that no error was printed.
    options.errors = ChildStream::ToOutput;
    ChildProcess tool(all, options);
    ToolResult result;
    if (!tool.Started()) return result;
    // A child whose output does not end within the limit is killed first, so that Wait is not left
    // waiting for a process that hangs. What was read until then stays in the result for the
    // failure message.
    if (!tool.ReadToEnd(&result.output, nullptr, 120000)) tool.Kill();
    result.status = tool.Wait();
    return result;
}

class ManagerFileCommandsTest : public ::testing::Test {
protected:
    // The agent is not started here: each test has to put its own configuration into the agent's
    // folder first.
    void SetUp() override {
        agentFolder = m_dir.File("agent");
        managerFolder = m_dir.File("manager");
        fs::create_directories(agentFolder + "/Config");
        fs::create_directories(managerFolder);
    }
    // A test that never got as far as StartAgent has no agent to stop. For the others an exit
    // status other than 0 fails the test, even if its commands all passed.
    void TearDown() override {
        if (agent != nullptr) {
            EXPECT_EQ(agent->Stop(), 0);
        }
    }
    // Call it after the Config files are written. It returns void because ASSERT_NE can only be
    // used in such a function; port 0 means there is nothing for the tool to connect to.
    void StartAgent(const std::string& settings = "") {
        agent = std::make_unique<AgentProcess>(AgentProgram(), agentFolder, settings);
        ASSERT_NE(agent->Port(), 0);
    }
    // Takes the arguments by value to put the port in front of the command: {"ls", "."} becomes
    // {"--port", "<port>", "ls", "."}. The agent must have been started, since its pointer is used
    // unchecked.
    ToolResult Manager(std::vector<std::string> args) {
        args.insert(args.begin(), {"--port", std::to_string(agent->Port())});
        return RunManager(args, managerFolder);
    }
    // An update refused because another test held the machine's update
    // mutex for a moment is run again.
    ToolResult Update(const std::vector<std::string>& args) {
        // At most 21 runs, attempts 0 to 20. The last result is returned whatever it says, so a
        // mutex that never comes free shows up as a failed expectation in the test and not as an
        // endless loop.
        for (int attempt = 0;; ++attempt) {
            // Waiting alone is not enough: another process can take the mutex between this wait
            // and the agent's own attempt, which is why the output is checked as well.
            WaitForNoUpdateRun();
            ToolResult r = Manager(args);
            // Only output that names the mutex leads to another run. Any other failure goes back
            // to the test at once.
            if (r.output.find("update mutex") == std::string::npos || attempt == 20) return r;
        }
    }

    std::string agentFolder;
    std::string managerFolder;
    // Null until StartAgent; Manager and Update depend on it.
    std::unique_ptr<AgentProcess> agent;

private:
    ScratchFolder m_dir{"agent"};
};

// The README's file commands, word for word, in copies of the example
// folders as shipped: the shares they name are there.
TEST_F(ManagerFileCommandsTest, TheReadmeCommandsWorkInTheExampleFolders) {
    const fs::path examples = fs::path(ZQM_SOURCE_DIR) / "examples";
    // The target already exists with an empty Config folder, so the copy merges into it. There are
    // no files yet that it could collide with, which matters because no overwrite option is given.
    fs::copy(examples / "server", agentFolder, fs::copy_options::recursive);
    fs::copy(examples / "manager", managerFolder, fs::copy_options::recursive);
    StartAgent();
    ToolResult r = Manager({"ls", "Files\\sub"});
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("notes.txt"), std::string::npos) << r.output;
    r = Manager({"get", "Files\\readme.txt", "readme.txt"});
    EXPECT_EQ(r.status, 0) << r.output;
    // Compared with the agent's own copy and not with a literal, so the text of the example may
    // change without breaking the test.
    EXPECT_EQ(ReadFile(managerFolder + "/readme.txt"), ReadFile(agentFolder + "/Files/readme.txt"));
    r = Manager({"rm-log", "ServerLog\\x.log"});
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_FALSE(fs::exists(agentFolder + "/ServerLog/x.log"));
    r = Update({"update", "shares.ini"});
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(ReadFile(agentFolder + "/bin/update-notes.txt"),
              ReadFile(managerFolder + "/update/bin/update-notes.txt"));
    // The item's target need not mirror the source: update/Config/game.ini on the manager's side
    // arrives as Config/Game/game.ini on the agent's.
    EXPECT_EQ(ReadFile(agentFolder + "/Config/Game/game.ini"),
              ReadFile(managerFolder + "/update/Config/game.ini"));
}

TEST_F(ManagerFileCommandsTest, UpdateServesTheShareFileUntilTheRunEnds) {
    WriteFile(managerFolder + "/pack/big.bin", Content("big", 700000));
    WriteFile(managerFolder + "/pack/sub/a.txt", "a");
    // The walk also visits the folder sub, so folders and files alike are given the age.
    for (const auto& e : fs::recursive_directory_iterator(managerFolder + "/pack"))
        SetAge(e.path().string(), 60);
    WriteFile(managerFolder + "/shares.ini", "Pack|pack\n");
    // The item fetches share Pack into the folder upd below the agent's folder, where the files
    // are checked later.
    WriteFile(agentFolder + "/Config/ZQM_Update.ini", "k|upd|Pack\n");
    StartAgent();
    // A loopback address derived from the process id, so that test processes running side by side
    // seldom share one. The octet stays within 1 to 250: process 1234 gives 1234 % 250 + 1 = 235,
    // hence 127.3.235.5.
    const std::string bind = "127.3." + std::to_string(::getpid() % 250 + 1) + ".5";
    const ToolResult first = Update({"update", "--bind", bind, "shares.ini"});
    EXPECT_EQ(first.status, 0) << first.output;
    EXPECT_NE(first.output.find("agent: update run started"), std::string::npos) << first.output;
    // Two files are big.bin and sub/a.txt; the folder sub is not counted.
    EXPECT_NE(first.output.find("update run finished: 2 files"), std::string::npos) << first.output;
    // EXPECT_TRUE on a comparison, unlike EXPECT_EQ, does not print 700000 bytes when it fails.
    EXPECT_TRUE(ReadFile(agentFolder + "/upd/big.bin") == Content("big", 700000));
    EXPECT_EQ(ReadFile(agentFolder + "/upd/sub/a.txt"), "a");

    // Nothing changed since the first run, so nothing is fetched again, and a run with 0 files
    // still counts as a success.
    const ToolResult second = Update({"update", "--bind", bind, "shares.ini"});
    EXPECT_EQ(second.status, 0) << second.output;
    EXPECT_NE(second.output.find("update run finished: 0 files"), std::string::npos)
        << second.output;

    {
        // Another run holds the machine's update mutex: the agent refuses.
        ASSERT_TRUE(WaitForNoUpdateRun());
        // Lives only in this block, so the commands after it do not run against a mutex held by
        // the test itself.
        GlobalMutexHolder other;
        ASSERT_EQ(CreateGlobalMutex("zqm_update_process_overrap", false, other),
                  kGlobalMutexCreated);
        // Manager and not Update: Update would wait for the mutex this test is holding and then
        // repeat the very refusal that is wanted here.
        const ToolResult refused = Manager({"update", "--bind", bind, "shares.ini"});
        EXPECT_EQ(refused.status, 1);
        EXPECT_NE(refused.output.find("update run not started: another update run holds"),
                  std::string::npos)
            << refused.output;
    }

    const ToolResult missing = Manager({"update", "--bind", bind, "nowhere.ini"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.output.find("cannot read the share file nowhere.ini"), std::string::npos);
    // A command line without its share file gives 2, apart from the 1 of a command that was
    // understood but failed.
    EXPECT_EQ(Manager({"update"}).status, 2);
}

// Over four connections the tool serves the same files as over one, and
// reports the run as complete.
TEST_F(ManagerFileCommandsTest, UpdateServesARunOverFourConnections) {
    // Sizes grow from 0 bytes for f0 to 117000 for f39, spread over the folders d0, d1 and d2, so
    // that an empty file and several listings are part of the run.
    for (int i = 0; i < 40; ++i)
        WriteFile(managerFolder + "/pack/d" + std::to_string(i % 3) + "/f" + std::to_string(i),
                  Content("f" + std::to_string(i), 3000 * i));
    WriteFile(managerFolder + "/pack/big.bin", Content("big", 700000));
    for (const auto& e : fs::recursive_directory_iterator(managerFolder + "/pack"))
        SetAge(e.path().string(), 60);
    WriteFile(managerFolder + "/shares.ini", "Pack|pack\n");
    WriteFile(agentFolder + "/Config/ZQM_Update.ini", "k|upd|Pack\n");
    StartAgent("FetchSessions=4\n");
    const std::string bind = "127.3." + std::to_string(::getpid() % 250 + 1) + ".6";
    const ToolResult r = Update({"update", "--bind", bind, "shares.ini"});
    EXPECT_EQ(r.status, 0) << r.output;
    // The 40 numbered files and big.bin; the empty f0 counts too.
    EXPECT_NE(r.output.find("update run finished: 41 files"), std::string::npos) << r.output;
    for (int i = 0; i < 40; ++i) {
        const std::string name = "/d" + std::to_string(i % 3) + "/f" + std::to_string(i);
        EXPECT_TRUE(ReadFile(agentFolder + "/upd" + name) ==
                    Content("f" + std::to_string(i), 3000 * i))
            << name;
    }
    EXPECT_TRUE(ReadFile(agentFolder + "/upd/big.bin") == Content("big", 700000));
    const ToolResult again = Update({"update", "--bind", bind, "shares.ini"});
    EXPECT_EQ(again.status, 0) << again.output;
    EXPECT_NE(again.output.find("update run finished: 0 files"), std::string::npos) << again.output;
}

// The agent's run ends the same way when the file server refused what it
// asked for; the report says what was refused and the run is not a success.
TEST_F(ManagerFileCommandsTest, AnUpdateWhoseListingsWereRefusedEndsIncomplete) {
    WriteFile(managerFolder + "/pack/a.txt", "a");
    WriteFile(managerFolder + "/shares.ini", "Pack|pack\n");
    // One item of a share the file does not have, one of a missing folder.
    WriteFile(agentFolder + "/Config/ZQM_Update.ini",
              "bin|upd|Nope\\bin\ncfg|cfg|Pack\\cfg\nok|ok|Pack\n");
    StartAgent();
    const ToolResult r = Update(
        {"update", "--bind", "127.3." + std::to_string(::getpid() % 250 + 1) + ".5", "shares.ini"});
    // Items that could be fetched do not make up for refused ones: the status is 1 although a.txt
    // arrived.
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_NE(r.output.find("update run ended incomplete: 1 files"), std::string::npos) << r.output;
    // The two listings are those of the unknown share Nope and of the missing folder cfg. No file
    // is counted as refused, because a refused listing never names one.
    EXPECT_NE(r.output.find("; 0 files refused or cut short, 2 listings refused\n"),
              std::string::npos)
        << r.output;
    EXPECT_NE(r.output.find("listing of Nope\\bin refused"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("listing of Pack\\cfg refused"), std::string::npos) << r.output;
    EXPECT_EQ(ReadFile(agentFolder + "/ok/a.txt"), "a")
        << "the other item is still brought up to date";
}

TEST_F(ManagerFileCommandsTest, ListGetAndRemoveLogWorkOnTheAgentsShares) {
    // The share names differ from the folder names, so a command that works has gone through the
    // share list.
    WriteFile(agentFolder + "/Config/ZQM_Share.ini", "Files|files\nServerLog|logs\n");
    WriteFile(agentFolder + "/files/data.bin", Content("data", 5000));
    WriteFile(agentFolder + "/logs/old.log", "old");
    StartAgent();

    const ToolResult shares = Manager({"ls", "."});
    EXPECT_EQ(shares.status, 0);
    EXPECT_NE(shares.output.find("folder  -                    ServerLog"), std::string::npos)
        << shares.output;
    const ToolResult files = Manager({"ls", "Files"});
    EXPECT_NE(files.output.find("data.bin"), std::string::npos) << files.output;
    EXPECT_EQ(Manager({"ls", "Files\\..\\.."}).status, 0);  // trimmed to the share list
    const ToolResult refused = Manager({"ls", "Nope"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.output.find("cannot list Nope"), std::string::npos);

    EXPECT_EQ(Manager({"get", "Files\\data.bin", "copy.bin"}).status, 0);
    EXPECT_TRUE(ReadFile(managerFolder + "/copy.bin") == Content("data", 5000));
    // The path tries to climb from the share into the agent's Config folder. A failed get must
    // leave neither the target nor its .part file behind.
    const ToolResult noFile = Manager({"get", "Files\\..\\Config\\ZQM_Agent.ini", "stolen.ini"});
    EXPECT_EQ(noFile.status, 1);
    EXPECT_FALSE(fs::exists(managerFolder + "/stolen.ini"));
    EXPECT_FALSE(fs::exists(managerFolder + "/stolen.ini.part"));

    // The file exists and can be fetched, but it lies in a share that is not for logs, so it must
    // survive.
    EXPECT_EQ(Manager({"rm-log", "Files\\data.bin"}).status, 1);
    EXPECT_TRUE(fs::exists(agentFolder + "/files/data.bin"));
    const ToolResult removed = Manager({"rm-log", "ServerLog\\old.log"});
    EXPECT_EQ(removed.status, 0) << removed.output;
    EXPECT_EQ(removed.output, "ServerLog\\old.log: deleted\n");
    EXPECT_FALSE(fs::exists(agentFolder + "/logs/old.log"));
    // Gone already, or never there: nothing was deleted.
    for (const char* path : {"ServerLog\\old.log", "ServerLog\\never.log"}) {
        const ToolResult gone = Manager({"rm-log", path});
        EXPECT_EQ(gone.status, 1) << path;
        EXPECT_NE(gone.output.find("has no file " + std::string(path) + ": nothing deleted"),
                  std::string::npos)
            << gone.output;
    }
}

// Names from the agent reach the terminal with their control characters
// escaped: a listed name cannot clear the screen or rewrite a line.
TEST_F(ManagerFileCommandsTest, ListingNamesShowControlCharactersEscaped) {
    WriteFile(agentFolder + "/Config/ZQM_Share.ini", "Files|files\n");
    // The name holds the control characters ESC, CR, DEL and TAB. In the literal, \x1b ends before
    // the bracket and \x7f before the next backslash, as neither is a hexadecimal digit.
    WriteFile(agentFolder + "/files/a\x1b[2Jb\rc\x7f\td.txt", "x");
    StartAgent();
    const ToolResult r = Manager({"ls", "Files"});
    EXPECT_EQ(r.status, 0) << r.output;
    // CR and TAB appear in their short forms, ESC and DEL as hexadecimal. The line break right
    // after .txt shows that the name is printed to its end.
    EXPECT_NE(r.output.find("a\\x1b[2Jb\\rc\\x7f\\td.txt\n"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find('\x1b'), std::string::npos);
    EXPECT_EQ(r.output.find('\r'), std::string::npos);
}

}  // namespace
}  // namespace zqm::test
