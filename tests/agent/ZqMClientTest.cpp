// ZQ_MClient as a program: it answers --help, and started in a server folder
// on the offscreen platform it reads its configuration and keeps its window
// open until it is ended.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

#include "tests/platform/service/ServiceTestSupport.h"

extern char** environ;

namespace {

using zqm::testing::ScopedServiceDatabase;
using zqm::testing::TempFolder;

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
    TempFolder server("zqm-server");
    std::filesystem::create_directories(server.Path() + "/Config");
    std::ofstream(server.Path() + "/Config/ZQM_Service.ini")
        << "zq_game|Tavrin Game Server|Tavrin Game Server|/srv/bin/zq_game.exe\n";
    setenv("QT_QPA_PLATFORM", "offscreen", 1);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, server.Path().c_str());
    char* argv[] = {const_cast<char*>(ZQ_MCLIENT), nullptr};
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, ZQ_MCLIENT, &actions, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);

    // The window refreshes once a second; after two refreshes it still runs.
    std::this_thread::sleep_for(std::chrono::milliseconds(2200));
    int status = 0;
    EXPECT_EQ(waitpid(pid, &status, WNOHANG), 0) << "ZQ_MClient ended early";
    kill(pid, SIGTERM);
    waitpid(pid, &status, 0);
    // The window used the test's service database, which it opened.
    EXPECT_TRUE(std::filesystem::is_directory(db.Root() + "/services"));
}

}  // namespace
