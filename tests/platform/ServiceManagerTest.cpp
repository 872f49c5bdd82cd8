// The local service manager against real processes of the test service.
#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <sstream>

#include "platform/ServiceManager.h"
#include "tests/platform/service/ServiceTestSupport.h"

namespace zqm::platform {
namespace {

using zqm::test::ScratchFolder;
using zqm::testing::CurrentState;
using zqm::testing::ScopedServiceDatabase;
using zqm::testing::TestServiceCommand;
using zqm::testing::WaitUntil;

// Gives each test a service database of its own and a manager already opened on it. Tests register
// the test service with options that set its timing, start it as a real process and then poll,
// because state changes happen in that process at its own pace.
class ServiceManagerTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(m_manager.Open(), kErrorSuccess); }

    // The start type is left at its default, which the query test expects to be demand start. The
    // result is the code from Create, so callers can also use this to provoke refusals.
    std::uint32_t CreateTestService(const std::string& name, const std::string& options = "") {
        ServiceConfig config;
        config.name = name;
        config.displayName = "Display " + name;
        config.description = "Description of " + name;
        config.binaryPath = TestServiceCommand(ZQM_TEST_SERVICE, options);
        return m_manager.Create(config);
    }
    std::uint32_t State(const std::string& name) { return CurrentState(m_db.Root(), name); }

    // The database must be declared before the manager: the manager's initialiser uses its root,
    // and destruction in reverse order ends the manager first.
    ScopedServiceDatabase m_db;
    ServiceManager m_manager{m_db.Root()};
};

TEST(ServiceManagerOpenTest, DatabaseThatCannotBeMadeIsRefused) {
    ScratchFolder folder;
    const std::string file = folder.Text() + "/plain-file";
    std::ofstream(file) << "x";
    ServiceManager manager(file + "/scm");
    EXPECT_NE(manager.Open(), kErrorSuccess);
    EXPECT_FALSE(manager.IsOpen());
    EXPECT_EQ(manager.OpenService("x"), kErrorAccessDenied);
}

TEST(ServiceManagerOpenTest, RootComesFromTheEnvironment) {
    ScopedServiceDatabase db;
    EXPECT_EQ(ServiceManager::DatabaseRoot(), db.Root());
    ServiceManager manager;
    EXPECT_EQ(manager.Root(), db.Root());
}

// A relative root names a folder under the working directory where it was
// first read: a later change of directory does not move the database.
TEST(ServiceManagerOpenTest, ARelativeRootStaysWhereItWasFirstRead) {
    ScratchFolder folder;
    const std::filesystem::path start = std::filesystem::current_path();
    std::filesystem::create_directories(folder.Text() + "/elsewhere");
    std::filesystem::current_path(folder.Text());
    const std::string relative = "rel-scm-" + std::to_string(getpid());
    const std::string expected = (std::filesystem::current_path() / relative).string();
    setenv("ZQM_SCM_ROOT", relative.c_str(), 1);
    const std::string first = ServiceManager::DatabaseRoot();
    std::filesystem::current_path(folder.Text() + "/elsewhere");
    const std::string later = ServiceManager::DatabaseRoot();
    ServiceManager manager;
    const std::string root = manager.Root();
    std::filesystem::current_path(start);
    unsetenv("ZQM_SCM_ROOT");
    EXPECT_EQ(first, expected);
    EXPECT_EQ(later, expected);
    EXPECT_EQ(root, expected);
}

TEST_F(ServiceManagerTest, CreateQueryAndDeleteAStoppedService) {
    ASSERT_EQ(CreateTestService("zq_Game"), kErrorSuccess);
    EXPECT_EQ(CreateTestService("zq_Game"), kErrorServiceExists);
    EXPECT_EQ(CreateTestService("ZQ_GAME"), kErrorServiceExists) << "names compare without case";
    EXPECT_EQ(m_manager.OpenService("zq_game"), kErrorSuccess);
    EXPECT_EQ(m_manager.OpenService("zq_other"), kErrorServiceDoesNotExist);

    ServiceConfig config;
    ASSERT_EQ(m_manager.QueryConfig("zq_game", &config), kErrorSuccess);
    // The lookup above used "zq_game", yet the configuration returns the spelling given at
    // creation: case is ignored for comparing but kept for storing.
    EXPECT_EQ(config.name, "zq_Game");
    EXPECT_EQ(config.displayName, "Display zq_Game");
    EXPECT_EQ(config.startType, kServiceDemandStart);
    ASSERT_EQ(m_manager.SetDescription("zq_Game", "two\nlines \\ and more"), kErrorSuccess);
    ASSERT_EQ(m_manager.QueryConfig("zq_Game", &config), kErrorSuccess);
    EXPECT_EQ(config.description, "two\nlines \\ and more");

    ServiceStatus status;
    EXPECT_EQ(m_manager.QueryStatus("zq_Game", &status), kErrorSuccess);
    EXPECT_EQ(status.currentState, kServiceStopped);
    // A known but stopped service gives "not active" for Interrogate and Stop, whereas QueryStatus
    // succeeds on it. Callers can thus tell a stopped service from one that does not exist.
    EXPECT_EQ(m_manager.Interrogate("zq_Game", &status), kErrorServiceNotActive);
    EXPECT_EQ(status.currentState, kServiceStopped);
    EXPECT_EQ(m_manager.Stop("zq_Game", &status), kErrorServiceNotActive);

    std::vector<std::string> names;
    ASSERT_EQ(m_manager.List(&names), kErrorSuccess);
    EXPECT_EQ(names, std::vector<std::string>{"zq_Game"});
    EXPECT_EQ(m_manager.Delete("zq_Game"), kErrorSuccess);
    EXPECT_EQ(m_manager.OpenService("zq_Game"), kErrorServiceDoesNotExist);
    EXPECT_EQ(m_manager.Delete("zq_Game"), kErrorServiceDoesNotExist);
}

TEST_F(ServiceManagerTest, NamesThatCannotNameAServiceAreRefused) {
    // A service's records lie in a folder named after it, as with services/svc/run, so separators
    // of either kind and the dot names could lead out of the database.
    for (const char* name : {"", ".", "..", "a/b", "..\\x", "../escape"}) {
        EXPECT_EQ(CreateTestService(name), kErrorInvalidName) << name;
        EXPECT_EQ(m_manager.OpenService(name), kErrorInvalidName) << name;
    }
    EXPECT_EQ(CreateTestService(std::string(257, 'a')), kErrorInvalidName);
    EXPECT_EQ(CreateTestService(std::string(256, 'a')), kErrorSuccess);
}

TEST_F(ServiceManagerTest, StartRunsDetachedInTheExecutablesFolderWithItsLog) {
    ASSERT_EQ(CreateTestService("svc"), kErrorSuccess);
    ASSERT_EQ(m_manager.Start("svc"), kErrorSuccess);
    ASSERT_TRUE(zqm::testing::WaitReported(m_db.Root(), "svc", kServiceRunning));
    EXPECT_EQ(m_manager.Start("svc"), kErrorServiceAlreadyRunning);

    ServiceStatus status;
    ASSERT_EQ(m_manager.QueryStatus("svc", &status), kErrorSuccess);
    ASSERT_NE(status.processId, 0u);
    const pid_t pid = static_cast<pid_t>(status.processId);
    EXPECT_EQ(getsid(pid), pid) << "a session of its own";
    EXPECT_EQ(getpgid(pid), pid);

    const std::string folder =
        std::string(ZQM_TEST_SERVICE).substr(0, std::string(ZQM_TEST_SERVICE).rfind('/'));
    ASSERT_TRUE(WaitUntil([&] {
        std::ifstream in(m_manager.LogPath("svc"));
        std::stringstream s;
        s << in.rdbuf();
        return s.str().find("cwd " + folder + "\n") != std::string::npos;
    }));

    ASSERT_EQ(m_manager.Stop("svc", &status), kErrorSuccess);
    ASSERT_TRUE(WaitUntil([&] { return State("svc") == kServiceStopped; }));
    // The log is appended to by the next run.
    ASSERT_EQ(m_manager.Start("svc"), kErrorSuccess);
    ASSERT_TRUE(WaitUntil([&] {
        std::ifstream in(m_manager.LogPath("svc"));
        std::string line;
        int runs = 0;
        while (std::getline(in, line)) {
            runs += line.rfind("zqm_test_service: cwd", 0) == 0;
        }
        return runs == 2;
    }));
}

TEST_F(ServiceManagerTest, ReportedPendingStatesCarryTheirWaitHints) {
    ASSERT_EQ(CreateTestService("svc", "--start-pending 400 --stop-pending 300 --wait-hint 700"),
              kErrorSuccess);
    ASSERT_EQ(m_manager.Start("svc"), kErrorSuccess);
    ServiceStatus status;
    ASSERT_TRUE(WaitUntil([&] {
        return m_manager.Interrogate("svc", &status) == kErrorSuccess &&
               status.currentState == kServiceStartPending;
    }));
    EXPECT_EQ(status.waitHint, 700u);
    ASSERT_TRUE(WaitUntil([&] { return State("svc") == kServiceRunning; }));

    ASSERT_EQ(m_manager.Stop("svc", &status), kErrorSuccess);
    EXPECT_EQ(status.currentState, kServiceStopPending);
    EXPECT_EQ(status.waitHint, 700u);
    ASSERT_TRUE(WaitUntil([&] { return State("svc") == kServiceStopped; }));
}

TEST_F(ServiceManagerTest, PausedAndPausePendingAreReported) {
    ASSERT_EQ(CreateTestService("svc", "--pause-pending 300 --paused -1"), kErrorSuccess);
    ASSERT_EQ(m_manager.Start("svc"), kErrorSuccess);
    // The order of the two waits matters: pause-pending lasts 300 ms and is passed through once,
    // so waiting for paused first would miss it.
    ASSERT_TRUE(WaitUntil([&] { return State("svc") == kServicePausePending; }));
    ASSERT_TRUE(WaitUntil([&] { return State("svc") == kServicePaused; }));
}

TEST_F(ServiceManagerTest, AProcessThatReportsNothingIsRunningUntilItEnds) {
    ASSERT_EQ(CreateTestService("svc", "--silent --exit-after 800"), kErrorSuccess);
    ASSERT_EQ(m_manager.Start("svc"), kErrorSuccess);
    // With no report to go by, the living process alone makes the service running and its end
    // makes it stopped. The 800 ms lifetime leaves room for this immediate check.
    EXPECT_EQ(State("svc"), kServiceRunning);
    ASSERT_TRUE(WaitUntil([&] { return State("svc") == kServiceStopped; }));
}

TEST_F(ServiceManagerTest, ADeadProcessIsStoppedAndIdentitySurvivesANewManager) {
    ASSERT_EQ(CreateTestService("svc"), kErrorSuccess);
    ASSERT_EQ(m_manager.Start("svc"), kErrorSuccess);
    ASSERT_TRUE(WaitUntil([&] { return State("svc") == kServiceRunning; }));
    {
        // The second manager never started the service, so it can only know of the running process
        // from the database. The process also has to survive this manager's destruction, as its
        // pid is used below.
        ServiceManager again(m_db.Root());  // as after a restart of the caller
        ASSERT_EQ(again.Open(), kErrorSuccess);
        EXPECT_EQ(again.Start("svc"), kErrorServiceAlreadyRunning);
    }
    ServiceStatus status;
    ASSERT_EQ(m_manager.QueryStatus("svc", &status), kErrorSuccess);
    ASSERT_EQ(kill(static_cast<pid_t>(status.processId), SIGKILL), 0);
    // SIGKILL leaves the service no chance to report its end, so the stopped state must come from
    // the process being gone. The service can then be started again.
    ASSERT_TRUE(WaitUntil([&] { return State("svc") == kServiceStopped; }));
    EXPECT_EQ(m_manager.Start("svc"), kErrorSuccess);
}

TEST_F(ServiceManagerTest, ARecordedProcessWithAnotherStartTimeIsNotTheService) {
    ASSERT_EQ(CreateTestService("svc"), kErrorSuccess);
    // A run record naming this very process, but with a different start time
    // (as after the pid was reused): the service is stopped, and stop signals nothing.
    std::ofstream(m_db.Root() + "/services/svc/run") << getpid() << " 1 -x- 0\n";
    ServiceStatus status;
    EXPECT_EQ(m_manager.QueryStatus("svc", &status), kErrorSuccess);
    // The recorded pid is alive, being that of this test, so a check of the pid alone would call
    // the service running and Stop would signal the test itself.
    EXPECT_EQ(status.currentState, kServiceStopped);
    EXPECT_EQ(m_manager.Stop("svc", &status), kErrorServiceNotActive);
}

TEST_F(ServiceManagerTest, DeletingARunningServiceRemovesItOnceItHasStopped) {
    ASSERT_EQ(CreateTestService("svc", "--stop-pending 300"), kErrorSuccess);
    ASSERT_EQ(m_manager.Start("svc"), kErrorSuccess);
    ASSERT_TRUE(zqm::testing::WaitReported(m_db.Root(), "svc", kServiceRunning));
    ASSERT_EQ(m_manager.Delete("svc"), kErrorSuccess);
    EXPECT_EQ(m_manager.OpenService("svc"), kErrorSuccess) << "still there while it runs";
    EXPECT_EQ(m_manager.Delete("svc"), kErrorServiceMarkedForDelete);
    EXPECT_EQ(CreateTestService("svc"), kErrorServiceMarkedForDelete);

    ServiceStatus status;
    ASSERT_EQ(m_manager.Stop("svc", &status), kErrorSuccess);
    EXPECT_EQ(m_manager.Start("svc"), kErrorServiceMarkedForDelete);
    ASSERT_TRUE(
        WaitUntil([&] { return m_manager.OpenService("svc") == kErrorServiceDoesNotExist; }));
    std::vector<std::string> names;
    ASSERT_EQ(m_manager.List(&names), kErrorSuccess);
    EXPECT_TRUE(names.empty());
    EXPECT_EQ(CreateTestService("svc"), kErrorSuccess);
}

TEST_F(ServiceManagerTest, StartFailuresAreReported) {
    ServiceConfig config;
    config.name = "missing";
    config.displayName = "missing";
    config.binaryPath = m_db.Folder() + "/no-such-program";
    // Create accepts a program path that does not exist; the failure shows at Start, which leaves
    // the service stopped.
    ASSERT_EQ(m_manager.Create(config), kErrorSuccess);
    EXPECT_EQ(m_manager.Start("missing"), kErrorFileNotFound);
    EXPECT_EQ(State("missing"), kServiceStopped);

    ASSERT_EQ(CreateTestService("off"), kErrorSuccess);
    ASSERT_EQ(m_manager.SetStartType("off", kServiceDisabled), kErrorSuccess);
    EXPECT_EQ(m_manager.Start("off"), kErrorServiceDisabled);
    EXPECT_EQ(m_manager.Start("nothing"), kErrorServiceDoesNotExist);
}

}  // namespace
}  // namespace zqm::platform
