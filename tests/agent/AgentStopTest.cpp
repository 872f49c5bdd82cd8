// ZQM_Agent stopped with SIGTERM while its dispatcher has a backlog: the
// connections are closed, what they left queued is dropped, and the agent
// exits at once, cleanly (in a sanitizer build: without a report).
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "agent/protocol/TransferMessages.h"
#include "tests/agent/AgentServiceProcess.h"

namespace zqm::test {
namespace {

int CountLines(const std::string& text, const std::string& what) {
    int n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

TEST(AgentStopTest, SigtermUnderABacklogExitsPromptlyAndEndsEveryConnectionOnce) {
    AgentServiceProcess agent;
    // A listed service that no game server serves: each console command
    // for it waits 250 ms for an answer. A share of 10,000 files: each
    // listing of it keeps the dispatcher a while.
    agent.WriteConfig("ZQM_Service.ini",
                      "zq_game|Tavrin Game Server|Tavrin Game Server|bin\\zq_game.exe\n");
    agent.WriteConfig("ZQM_Share.ini", "Files|files\n");
    const std::string files = agent.Folder() + "/files";
    std::filesystem::create_directories(files);
    for (int i = 0; i < 10000; ++i) std::ofstream(files + "/file" + std::to_string(i) + ".dat");
    ASSERT_TRUE(agent.Start("LogDisconnects=1\n"));  // the two ends are counted below

    auto lists = agent.Connect();
    auto commands = agent.Connect();
    std::string error;
    // 20 listings (about 270 KB of packets each) stay well under the send
    // queue's bound of 8 MiB, past which the agent would close this
    // connection, which reads nothing, before the stop.
    for (int i = 0; i < 20; ++i)
        ASSERT_TRUE(lists->Send(wire::PathMessage(wire::kListRequest, "Files"), &error));
    // The first listing has begun: the rest waits behind it (the answers are
    // left unread, as a slow manager would). The commands go out only now:
    // the dispatcher takes the two connections' frames in the order they
    // arrive, so 100 commands that came first would hold the listing 25 s.
    Body body;
    do {
        ASSERT_EQ(lists->Receive(&body, 10000, &error), ReceiveResult::Body) << error;
    } while (TypeOf(body) != wire::kListHeader);
    for (int i = 0; i < 100; ++i) {
        ASSERT_TRUE(commands->Send(wire::ConsoleCommand("zq_game", "status"), &error)) << error;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the commands arrive

    const auto signalled = std::chrono::steady_clock::now();
    const int status = agent.Stop();  // SIGTERM; -1 when it had to be killed after 20 s
    const auto took = std::chrono::steady_clock::now() - signalled;
    EXPECT_EQ(status, 0);
    // A running handler finishes its step (a listing, a 250 ms wait); the
    // 20 listings and 100 commands queued behind it would take far longer.
    EXPECT_LT(took, std::chrono::seconds(5));
    const std::string log = ReadFile(agent.LogFile());
    EXPECT_EQ(CountLines(log, "SAgent::Disconnect: (3, "), 2) << log;
    EXPECT_NE(log.find("ZQM_Agent: stopped"), std::string::npos) << log;
}

}  // namespace
}  // namespace zqm::test
