// SServiceControl against the local service manager, with real processes of
// the test service. The waits run on a fake clock except where the real
// one-second spin itself is under test.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>

#include "agent/control/SServiceControl.h"
#include "platform/ServiceManager.h"
#include "tests/agent/FakeServiceClock.h"
#include "tests/platform/service/ServiceTestSupport.h"

namespace zqm {
namespace {

using test::ScratchFolder;
using testing::FakeServiceClock;
using testing::ScopedServiceDatabase;
using testing::TestServiceCommand;
using testing::WaitReported;
using testing::WaitUntil;

// Runs SServiceControl on a service database of its own, with a fake clock in place of waiting.
// The helpers create and start the test service, wait until its process has reported a state to
// the database, then reset the clock, so a test reads only the time its own calls used. Keep
// m_clock declared before m_control: m_control is built with its address, and members are
// destroyed in reverse order, so the clock outlives its user.
class ServiceControlTest : public ::testing::Test {
protected:
    // Creates the test service with the given options directly in the manager.
    void CreateTestService(const char* name, const std::string& options = "") {
        // A failed ASSERT leaves only this helper. The failure is recorded, but the calling test
        // goes on to its next statement.
        platform::ServiceManager manager;
        ASSERT_EQ(manager.Open(), platform::kErrorSuccess);
        platform::ServiceConfig config;
        config.name = name;
        config.displayName = name;
        config.binaryPath = TestServiceCommand(ZQM_TEST_SERVICE, options);
        ASSERT_EQ(manager.Create(config), platform::kErrorSuccess);
    }
    // Start may answer success while the process is still starting, so the wait on the reported
    // state is what settles the service. Whatever Start used on the clock is then wiped.
    void StartAndWaitFor(const char* name, std::uint32_t reportedState) {
        ASSERT_EQ(m_control.Start(name), kServiceStateSuccess);
        ASSERT_TRUE(WaitReported(m_db.Root(), name, reportedState));
        m_clock.Reset();
    }
    // Starts through the manager itself, for a service that never reports
    // running: SServiceControl::Start rightly answers failure when the
    // service is already paused or pausing by the end of its wait, and
    // whether it is depends on how fast the process reports.
    void StartDirectlyAndWaitFor(const char* name, std::uint32_t reportedState) {
        // The reset matters when tests loop. In PendingStatesAreMappedPerQuery the pause_pending
        // case ends with at least 1000 ms on the clock, and the paused case after it expects less
        // than 1000.
        platform::ServiceManager manager;
        ASSERT_EQ(manager.Open(), platform::kErrorSuccess);
        ASSERT_EQ(manager.Start(name), platform::kErrorSuccess);
        ASSERT_TRUE(WaitReported(m_db.Root(), name, reportedState));
        m_clock.Reset();
    }

    ScopedServiceDatabase m_db;
    FakeServiceClock m_clock;
    SServiceControl m_control{&m_clock};
};

TEST(ServiceControlNoManagerTest, EveryOperationAnswersTwo) {
    ScratchFolder folder;
    std::ofstream(folder.Text() + "/file") << "not a folder";
    FakeServiceClock clock;
    const SServiceControl control(&clock, folder.Text() + "/file/scm");
    EXPECT_EQ(control.Exists("zq_game"), 2);
    EXPECT_EQ(control.Install("zq_game", "/bin/true", "d", "d", 3, false), 2);
    EXPECT_EQ(control.Uninstall("zq_game"), 2);
    EXPECT_EQ(control.QueryServiceStateForWindow("zq_game"), 2);
    EXPECT_EQ(control.QueryServiceStateForAgent("zq_game"), 2);
    EXPECT_EQ(control.Start("zq_game"), 2);
    EXPECT_EQ(control.Stop("zq_game"), 2);
    EXPECT_EQ(clock.Calls(), 0);
}

// Exists has its own scale, 1 for missing and 0 for present, while the queries, Uninstall, Start
// and Stop answer 3 for a missing service.
TEST_F(ServiceControlTest, AMissingServiceAnswersAtOnce) {
    EXPECT_EQ(m_control.Exists("zq_game"), 1);
    EXPECT_EQ(m_control.QueryServiceStateForWindow("zq_game"), 3);
    EXPECT_EQ(m_control.QueryServiceStateForAgent("zq_game"), 3);
    EXPECT_EQ(m_control.Uninstall("zq_game"), 3);
    EXPECT_EQ(m_control.Start("zq_game"), 3);
    EXPECT_EQ(m_control.Stop("zq_game"), 3);
    EXPECT_EQ(m_clock.Calls(), 0) << "no spin for a service that does not exist";
}

TEST_F(ServiceControlTest, InstallChecksTheExecutableAndRefusesAnExistingName) {
    const std::string missing = m_db.Folder() + "/bin/zq_game.exe";
    EXPECT_EQ(m_control.Install("zq_game", missing.c_str(), "Tavrin Game Server",
                                "Tavrin Game Server", 3, true),
              4);
    EXPECT_EQ(m_control.Exists("zq_game"), 1) << "nothing was created";

    ASSERT_EQ(
        m_control.Install("zq_game", ZQM_TEST_SERVICE, "Tavrin Game Server", "About it", 2, true),
        0);
    EXPECT_EQ(m_control.Exists("zq_game"), 0);
    platform::ServiceManager manager;
    ASSERT_EQ(manager.Open(), platform::kErrorSuccess);
    platform::ServiceConfig config;
    ASSERT_EQ(manager.QueryConfig("zq_game", &config), platform::kErrorSuccess);
    EXPECT_EQ(config.displayName, "Tavrin Game Server");
    EXPECT_EQ(config.description, "About it");
    EXPECT_EQ(config.binaryPath, ZQM_TEST_SERVICE);
    EXPECT_EQ(config.startType, 2);

    EXPECT_EQ(m_control.Install("zq_game", ZQM_TEST_SERVICE, "x", "x", 3, true), 1);
    // Without the check a missing executable is installed as given.
    EXPECT_EQ(m_control.Install("zq_login", missing.c_str(), "x", nullptr, 3, false), 0);
    ASSERT_EQ(manager.QueryConfig("zq_login", &config), platform::kErrorSuccess);
    EXPECT_EQ(config.description, "");
}

// Both queries answer 6 for stopped and 5 for running. The two calls on the clock are one for each
// query, so neither of them spun.
TEST_F(ServiceControlTest, StartQueryAndStopASettledService) {
    CreateTestService("zq_login");
    EXPECT_EQ(m_control.QueryServiceStateForWindow("zq_login"), 6);
    EXPECT_EQ(m_control.QueryServiceStateForAgent("zq_login"), 6);
    EXPECT_EQ(m_clock.Calls(), 2) << "a stopped service answers in one round";
    EXPECT_EQ(m_control.Stop("zq_login"), 0) << "stopping a stopped service";

    StartAndWaitFor("zq_login", platform::kServiceRunning);
    EXPECT_EQ(m_control.QueryServiceStateForWindow("zq_login"), 5);
    EXPECT_EQ(m_control.QueryServiceStateForAgent("zq_login"), 5);
    EXPECT_EQ(m_clock.Calls(), 2);
    EXPECT_EQ(m_control.Start("zq_login"), 1) << "starting a running service";

    EXPECT_EQ(m_control.Stop("zq_login"), 0);
    // Stop answers 0 without waiting for the process to end, so the stopped state has to be polled
    // for.
    ASSERT_TRUE(WaitUntil([&] { return m_control.QueryServiceStateForAgent("zq_login") == 6; }));
}

// Window and agent see the same pending state differently: start pending is 5 for the window, the
// same as running, but 7 for the agent. A 7 from the agent query does not tell start pending from
// paused.
TEST_F(ServiceControlTest, PendingStatesAreMappedPerQuery) {
    struct Case {
        const char* name;
        const char* options;
        std::uint32_t reported;
        ServiceState window;
        ServiceState agent;
        bool spins;  // a pending state keeps the query asking for one second
    };
    const Case cases[] = {
        {"start_pending", "--start-pending -1", platform::kServiceStartPending, 5, 7, true},
        {"pause_pending", "--pause-pending -1", platform::kServicePausePending, 7, 9, true},
        {"paused", "--paused -1", platform::kServicePaused, 7, 7, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CreateTestService(c.name, c.options);
        // The paused service never reports running, so the start goes through the manager and not
        // through m_control.
        StartDirectlyAndWaitFor(c.name, c.reported);
        EXPECT_EQ(m_control.QueryServiceStateForWindow(c.name), c.window);
        // Comparing two truth values checks both directions: a pending state must use up the full
        // second, and a paused one must stay below it.
        EXPECT_EQ(m_clock.Elapsed() >= 1000u, c.spins);
        m_clock.Reset();
        EXPECT_EQ(m_control.QueryServiceStateForAgent(c.name), c.agent);
        EXPECT_EQ(m_clock.Elapsed() >= 1000u, c.spins);
        if (c.spins) {
            EXPECT_LT(m_clock.Elapsed(), 1010u) << "the spin ends after one second";
        }
    }

    // Stop pending: stopped for the window, 8 for the agent.
    CreateTestService("stop_pending", "--stop-pending -1");
    // This service does reach running; only the stop that follows brings it into the pending
    // state.
    StartAndWaitFor("stop_pending", platform::kServiceRunning);
    EXPECT_EQ(m_control.Stop("stop_pending"), 0);
    ASSERT_TRUE(WaitReported(m_db.Root(), "stop_pending", platform::kServiceStopPending));
    EXPECT_EQ(m_control.QueryServiceStateForWindow("stop_pending"), 6);
    EXPECT_EQ(m_control.QueryServiceStateForAgent("stop_pending"), 8);
}

TEST_F(ServiceControlTest, StartPendingSpinsOneRealSecond) {
    // Only the query under test uses this control. The setup still starts the service through
    // m_control and its fake clock.
    SServiceControl control;  // the system clock
    CreateTestService("zq_game", "--start-pending -1");
    StartAndWaitFor("zq_game", platform::kServiceStartPending);
    // Taken after the setup, so the time to start the process is not counted. There is no upper
    // limit, as a busy machine may stretch the spin.
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(control.QueryServiceStateForAgent("zq_game"), 7);
    // The tick count counts whole milliseconds, so a spin of 1000 ticks can be
    // a fraction of a millisecond shorter in real time.
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(999));
}

TEST_F(ServiceControlTest, StartWaitsForTheWaitHintAndAcceptsStartPending) {
    CreateTestService("zq_game", "--start-pending -1 --wait-hint 3000");
    // The service may not have reported yet when start reads its status; it
    // then spins until it shows start pending, and start pending is success.
    EXPECT_EQ(m_control.Start("zq_game"), 0);
    ASSERT_TRUE(WaitReported(m_db.Root(), "zq_game", platform::kServiceStartPending));
}

TEST_F(ServiceControlTest, UninstallStopsARunningServiceWaitsItsHintAndItGoesOnceStopped) {
    CreateTestService("zq_game", "--stop-pending 400 --wait-hint 250");
    StartAndWaitFor("zq_game", platform::kServiceRunning);
    EXPECT_EQ(m_control.Uninstall("zq_game"), 0);
    EXPECT_EQ(m_clock.Sleeps(), std::vector<std::uint32_t>{250})
        << "slept for the stop's wait hint";
    EXPECT_EQ(m_control.Exists("zq_game"), 0) << "still stopping";
    EXPECT_EQ(m_control.Install("zq_game", ZQM_TEST_SERVICE, "x", "x", 3, true), 1);
    ASSERT_TRUE(WaitUntil([&] { return m_control.Exists("zq_game") == 1; }));
    EXPECT_EQ(m_control.Install("zq_game", ZQM_TEST_SERVICE, "x", "x", 3, true), 0);
    EXPECT_EQ(m_control.Uninstall("zq_game"), 0) << "a stopped service goes at once";
    EXPECT_EQ(m_control.Exists("zq_game"), 1);
}

// The entry operations accept this type local to the test, so they are templates that work on an
// entry's fields. Renaming a field here can stop them from compiling.
struct Entry {
    char name[256];
    char displayName[256];
    char description[256];
    char executablePath[256];
};

// The entry operations answer true or false where the named ones answer codes.
TEST_F(ServiceControlTest, EntryOperationsUseTheEntrysFields) {
    Entry entry{"zq_session", "Tavrin Session Server", "Session", ""};
    std::snprintf(entry.executablePath, sizeof entry.executablePath, "%s", ZQM_TEST_SERVICE);
    EXPECT_FALSE(m_control.IsInstalled(entry));
    ASSERT_TRUE(m_control.InstallEntry(entry));
    EXPECT_TRUE(m_control.IsInstalled(entry));
    EXPECT_FALSE(m_control.IsRunning(entry));
    ASSERT_TRUE(m_control.StartEntry(entry));
    ASSERT_TRUE(WaitReported(m_db.Root(), "zq_session", platform::kServiceRunning));
    EXPECT_TRUE(m_control.IsRunning(entry));
    EXPECT_TRUE(m_control.StopEntry(entry));
    // The service must be stopped before it is uninstalled. While still stopping it would stay
    // listed for a while, and the IsInstalled check right after the uninstall would fail.
    ASSERT_TRUE(WaitUntil([&] { return !m_control.IsRunning(entry); }));
    EXPECT_TRUE(m_control.UninstallEntry(entry));
    EXPECT_FALSE(m_control.IsInstalled(entry));
    platform::ServiceManager manager;
    ASSERT_EQ(manager.Open(), platform::kErrorSuccess);
    // Asked of the manager directly, so the missing service is confirmed without relying on
    // SServiceControl's own answer.
    EXPECT_EQ(manager.OpenService("zq_session"), platform::kErrorServiceDoesNotExist);
}

}  // namespace
}  // namespace zqm
