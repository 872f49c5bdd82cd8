// The dashboard page in headless Chromium (dashboard_page.py through
// Debian's python3-selenium and chromedriver), against serve-ui and real
// ZQM_Agents: the states appear, changes made outside the page show on it,
// Start and Stop with their confirmation reach the agent, a console
// command's answer appears. With ZQM_DASHBOARD_SHOT=FILE set, the run also
// saves a screenshot of the page there (tools/dashboard/screenshot.sh).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "tests/agent/dashboard/DashboardProcess.h"
#include "tests/agent/fleet/FleetMember.h"
#include "tests/support/ProcessRun.h"

namespace zqm::test {
namespace {

TEST(DashboardPageTest, ThePageShowsTheFleetLiveAndItsButtonsReachTheAgents) {
    for (const char* tool : {"/usr/bin/chromium", "/usr/bin/chromedriver"}) {
        if (!std::filesystem::exists(tool))
            GTEST_SKIP() << tool << " is missing: ./zqm setup installs it";
    }
    ScratchFolder folder("dashboard-page");
    std::unique_ptr<FleetMember> members[3];
    for (auto& member : members) {
        member = std::make_unique<FleetMember>();
        ASSERT_TRUE(member->Start("127.0.0.1"));
    }
    const std::uint16_t dead = FreePort();
    WriteFile(folder.File("fleet.ini"),
              "[world1]\n" + Line("w1-login", "127.0.0.1", members[0]->Port()) +
                  Line("w1-game", "127.0.0.1", members[1]->Port()) + "[world2]\n" +
                  Line("w2-game", "127.0.0.1", members[2]->Port()) +
                  Line("w2-spare", "127.0.0.1", dead));
    ChildProcess server({ZQM_CONSOLE_TOOL, "serve", "zq_game", "--quiet"});
    ASSERT_EQ(server.ReadLine(), "serving zq_game");
    DashboardProcess dashboard;
    ASSERT_TRUE(dashboard.Start(folder.Text()));

    std::vector<std::string> argv = {
        "/usr/bin/python3",
        ZQM_PAGE_SCRIPT,
        "--url",
        dashboard.Url(),
        "--manager",
        ZQM_MANAGER,
        "--agent",
        "w1-login=" + std::to_string(members[0]->Port()),
        "--agent",
        "w1-game=" + std::to_string(members[1]->Port()),
        "--agent",
        "w2-game=" + std::to_string(members[2]->Port()),
        "--dead",
        "w2-spare",
    };
    if (const char* shot = std::getenv("ZQM_DASHBOARD_SHOT"); shot != nullptr && *shot != '\0') {
        argv.push_back("--screenshot");
        argv.push_back(shot);
    }
    const ProcessResult r = RunProcess(argv, {}, folder.Text(), 240000);
    std::printf("%s", r.out.c_str());
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_NE(r.out.find(" passed, 0 failed\n"), std::string::npos) << r.out << r.err;
    EXPECT_EQ(members[1]->GameServerState(), platform::kServiceStopped)
        << "Stop on the page stopped it";
    EXPECT_EQ(dashboard.Stop(), 0);
}

}  // namespace
}  // namespace zqm::test
