// Start-up of the agent from a folder: the five files are read relative to
// the current directory and the lists are written back into that folder's
// Config even after the current directory has moved. The helper program is
// the agent; it runs in its own process with its own current directory.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "agent/app/AgentConfiguration.h"
#include "agent/app/AgentGlobals.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/Files.h"
#include "tests/support/ScratchFolder.h"

namespace {

using zqm::test::ChildProcess;
using zqm::test::ReadFile;
using zqm::test::ScratchFolder;
using zqm::test::WriteFile;
namespace fs = std::filesystem;

TEST(AgentStartup, ReadsFromTheStartFolderAndWritesBackThereAfterAChangeOfDirectory) {
    ScratchFolder dir{"agent"};
    const fs::path server = dir.Path() / "server";
    const fs::path elsewhere = dir.Path() / "elsewhere";
    fs::create_directories(elsewhere / "Config");
    const std::string pid = std::to_string(::getpid());
    const std::string services =
        "wd_a_" + pid + "|A|A|bin\\a.exe\r\nwd_b_" + pid + "|B|B|bin\\b.exe\r\n";
    WriteFile((server / "Config/ZQM_Service.ini").string(), services);
    WriteFile((server / "Config/ZQM_Update.ini").string(), "k|bin|update\\bin\n");
    WriteFile((server / "Config/ZQM_UpdateServer.ini").string(), "127.0.0.1\nlocalhost:40000\n");
    WriteFile((server / "Config/ZQM_Share.ini").string(), "s|Share|1|1|0|1\n");
    // ZQM_Install.ini is missing: its list stays empty and start-up goes on.

    ChildProcess agent({ZQM_AGENT_STARTUP_HELPER, elsewhere.string()}, server.string());
    ASSERT_TRUE(agent.Started());
    EXPECT_EQ(agent.ReadLine(), "wd " + fs::canonical(server).string());
    EXPECT_EQ(agent.ReadLine(), "read 1 1 1 1 1 0");
    EXPECT_EQ(agent.ReadLine(), "counts 2 1 2 1 0 channels 2");
    EXPECT_EQ(agent.ReadLine(), "saved 1 1");
    EXPECT_EQ(agent.Wait(), 0);

    const std::string added = "wd_added_";
    const std::string written = ReadFile((server / "Config/ZQM_Service.ini").string());
    EXPECT_EQ(written.rfind(
                  "wd_a_" + pid + "|A|A|bin\\a.exe\nwd_b_" + pid + "|B|B|bin\\b.exe\n" + added, 0),
              0u)
        << written;
    EXPECT_EQ(ReadFile((server / "Config/ZQM_Update.ini").string()),
              "k|bin|update\\bin\nadded|bin|update\\bin\n");
    EXPECT_TRUE(fs::is_empty(elsewhere / "Config"));
}

TEST(AgentStartup, WithoutAConfigFolderEveryListIsEmpty) {
    ScratchFolder dir{"agent"};
    ChildProcess agent({ZQM_AGENT_STARTUP_HELPER, dir.Path().string()}, dir.Path().string());
    EXPECT_EQ(agent.ReadLine(), "wd " + fs::canonical(dir.Path()).string());
    EXPECT_EQ(agent.ReadLine(), "read 1 0 0 0 0 0");
    EXPECT_EQ(agent.ReadLine(), "counts 0 0 0 0 0 channels 0");
    EXPECT_EQ(agent.ReadLine(), "saved 0 0");  // no Config folder to write into
    EXPECT_EQ(agent.Wait(), 0);
}

#ifndef _WIN32  // Linux only: Windows keeps a current folder below MAX_PATH
TEST(AgentStartup, AWorkingDirectoryTooLongToSaveKeepsWritesInTheCurrentFolder) {
    ScratchFolder dir{"agent"};
    fs::path server = dir.Path();
    for (int i = 0; i < 6; ++i) server /= std::string(200, static_cast<char>('a' + i));
    const std::string name = "long_wd_" + std::to_string(::getpid());
    WriteFile((server / "Config/ZQM_Service.ini").string(), name + "|L|L|bin\\l.exe\n");
    ChildProcess agent({ZQM_AGENT_STARTUP_HELPER, server.string()}, server.string());
    EXPECT_EQ(agent.ReadLine(), "wd ");
    EXPECT_EQ(agent.ReadLine(), "read 0 1 0 0 0 0");
    EXPECT_EQ(agent.ReadLine(), "counts 1 0 0 0 0 channels 1");
    EXPECT_EQ(agent.ReadLine(), "saved 1 1");
    EXPECT_EQ(agent.Wait(), 0);
    const std::string written = ReadFile((server / "Config/ZQM_Service.ini").string());
    EXPECT_EQ(written.rfind(name + "|L|L|bin\\l.exe\nwd_added_", 0), 0u) << written;
}
#endif

TEST(AgentStartup, TheExampleServerFolderLoads) {
    // Loaded list by list (opening the example's channels would meet the
    // real game servers' names).
    const std::string config = std::string(ZQM_EXAMPLES_DIR) + "/server/Config/";
    zqm::AgentGlobals globals;
    ASSERT_TRUE(globals.ServiceList().Load((config + "ZQM_Service.ini").c_str()));
    ASSERT_TRUE(globals.UpdateList().LoadUpdateList((config + "ZQM_Update.ini").c_str()));
    ASSERT_TRUE(globals.UpdateList().LoadUpdateServers((config + "ZQM_UpdateServer.ini").c_str()));
    ASSERT_TRUE(globals.ShareList().LoadShares((config + "ZQM_Share.ini").c_str()));
    ASSERT_TRUE(globals.InstallList().LoadInstallList((config + "ZQM_Install.ini").c_str()));
    EXPECT_EQ(globals.ServiceList().Count(), 7);
    EXPECT_STREQ(globals.ServiceList().At(3).name, "zq_game");
    EXPECT_STREQ(globals.ServiceList().At(3).executablePath, "bin\\zq_game.exe");
    EXPECT_EQ(globals.UpdateList().UpdateCount(), 2);
    ASSERT_EQ(globals.UpdateList().ServerCount(), 1);
    EXPECT_EQ(globals.UpdateList().Server(0).port, 40901);
    EXPECT_EQ(globals.ShareList().Count(), 5);  // Files, ServerLog, AgentLog, update, logs
    EXPECT_EQ(globals.InstallList().Count(), 1);
    EXPECT_STREQ(globals.InstallList().At(0).fields[8], "bin\\zq_game.exe");
}

}  // namespace
