// The service manager on Windows' service control manager, with a service
// that lingers in START_PENDING: create with description, the states with
// their wait hints, interrogate, stop, delete, and the error numbers.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "platform/ServiceManager.h"

namespace zqm::platform {
namespace {

class ServiceControlManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(m_manager.Open(), kErrorSuccess);
        m_manager.Delete(m_name);  // left by an earlier run that died
    }
    void TearDown() override {
        ServiceStatus s;
        m_manager.Stop(m_name, &s);
        WaitFor(kServiceStopped);
        m_manager.Delete(m_name);
    }
    // Polls the state for up to 15 s; true once it is `state`.
    bool WaitFor(std::uint32_t state) {
        for (int i = 0; i < 300; ++i) {
            ServiceStatus s;
            if (m_manager.QueryStatus(m_name, &s) != kErrorSuccess) return false;
            if (s.currentState == state) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

    ServiceManager m_manager;
    const std::string m_name = "zqm_scm_test";  // one test run per tree's Wine prefix
};

TEST_F(ServiceControlManagerTest, AServiceRunsThroughItsStatesAndEachWrongStepSaysWhy) {
    ServiceConfig config;
    config.name = m_name;
    config.displayName = "ZQM slow start";
    config.description = "a service of the tests";
    config.binaryPath = std::string("\"") + ZQM_SLOW_START_SERVICE + "\"";
    ASSERT_EQ(m_manager.Create(config), kErrorSuccess);
    EXPECT_EQ(m_manager.Create(config), kErrorServiceExists);
    ServiceConfig read;
    ASSERT_EQ(m_manager.QueryConfig(m_name, &read), kErrorSuccess);
    EXPECT_EQ(read.displayName, "ZQM slow start");
    EXPECT_EQ(read.description, "a service of the tests");
    EXPECT_EQ(read.startType, kServiceDemandStart);

    ServiceStatus status;
    EXPECT_EQ(m_manager.Interrogate(m_name, &status), kErrorServiceNotActive);
    EXPECT_EQ(status.currentState, kServiceStopped);
    EXPECT_EQ(m_manager.Stop(m_name, &status), kErrorServiceNotActive);

    ASSERT_EQ(m_manager.Start(m_name), kErrorSuccess);
    EXPECT_EQ(m_manager.Start(m_name), kErrorServiceAlreadyRunning);
    // A stop while the service starts is refused; the status that comes
    // with it is the service's own, not what the refused control left
    // (under Wine a wait hint of hours), so a caller may wait on its hint.
    const std::uint32_t refused = m_manager.Stop(m_name, &status);
    if (refused != kErrorSuccess) {
        EXPECT_EQ(refused, 1052u);
        EXPECT_EQ(status.currentState, kServiceStartPending);
        EXPECT_LE(status.waitHint, 3000u);
    }
    ASSERT_TRUE(WaitFor(kServiceRunning));
    ASSERT_EQ(m_manager.Interrogate(m_name, &status), kErrorSuccess);
    EXPECT_EQ(status.currentState, kServiceRunning);
    EXPECT_NE(status.processId, 0u);

    ASSERT_EQ(m_manager.Stop(m_name, &status), kErrorSuccess);
    EXPECT_TRUE(status.currentState == kServiceStopPending ||
                status.currentState == kServiceStopped)
        << status.currentState;
    ASSERT_TRUE(WaitFor(kServiceStopped));
    ASSERT_EQ(m_manager.Delete(m_name), kErrorSuccess);
    EXPECT_EQ(m_manager.OpenService(m_name), kErrorServiceDoesNotExist);
    EXPECT_EQ(m_manager.QueryStatus(m_name, &status), kErrorServiceDoesNotExist);
    EXPECT_EQ(m_manager.OpenService("a/b"), kErrorInvalidName);
}

}  // namespace
}  // namespace zqm::platform
