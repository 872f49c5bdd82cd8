// ZQ_MClient as a program: it answers --help, and started in a server folder
// on the offscreen platform it reads its configuration and keeps its window
// open until it is ended.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

#include "tests/platform/service/ServiceTestSupport.h"
#include "tests/support/ChildProcess.h"

namespace {

using zqm::test::ChildOptions;
using zqm::test::ChildProcess;
using zqm::test::ChildStream;
using zqm::test::ScratchFolder;
using zqm::testing::ScopedServiceDatabase;

TEST(ZqMClientTest, AnswersHelp) {
    FILE* pipe = popen((std::string(ZQ_MCLIENT) + " --help").c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    char line[256] = {};
    ASSERT_NE(std::fgets(line, sizeof line, pipe), nullptr);
    EXPECT_STREQ(line, "usage: ZQ_MClient\n");
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
    }
    EXPECT_EQ(pclose(pipe), 0);
}

TEST(ZqMClientTest, RunsItsWindowInTheServerFolderUntilEnded) {
    ScopedServiceDatabase db;
    ScratchFolder server("server");
    std::filesystem::create_directories(server.Text() + "/Config");
    std::ofstream(server.Text() + "/Config/ZQM_Service.ini")
        << "zq_game|Tavrin Game Server|Tavrin Game Server|/srv/bin/zq_game.exe\n";
    setenv("QT_QPA_PLATFORM", "offscreen", 1);

    ChildProcess client({ZQ_MCLIENT},
                        ChildOptions{.folder = server.Text(), .output = ChildStream::Inherit});
    ASSERT_TRUE(client.Started()) << client.StartError();

    // The window refreshes once a second; after two refreshes it still runs.
    std::this_thread::sleep_for(std::chrono::milliseconds(2200));
    EXPECT_TRUE(client.Running()) << "ZQ_MClient ended early";
    client.Terminate();
    client.Wait();
    // The window used the test's service database, which it opened.
    EXPECT_TRUE(std::filesystem::is_directory(db.Root() + "/services"));
}

}  // namespace
