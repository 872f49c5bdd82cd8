// The zqm-sc tool, run as a person runs it.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>

#include "tests/platform/service/ServiceTestSupport.h"

namespace {

using zqm::testing::CurrentState;
using zqm::testing::ScopedServiceDatabase;

struct ScRun {
    int status;
    std::string output;
};

// The arguments pass through the shell, so callers quote them as on a command line. Standard error
// is folded into the output, which lets the tests match error messages as well as normal text.
ScRun Sc(const std::string& arguments) {
    const std::string command = std::string(ZQM_SC) + " " + arguments + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    ScRun run{-1, ""};
    if (pipe == nullptr) {
        return run;
    }
    char buf[512];
    while (std::fgets(buf, sizeof buf, pipe) != nullptr) {
        run.output += buf;
    }
    const int rc = pclose(pipe);
    // Stays -1 when the tool was ended by a signal, so a crash cannot pass for one of its exit
    // codes 0, 1 or 2.
    run.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    return run;
}

TEST(ZqmScTest, HelpAndUsageErrors) {
    const ScRun help = Sc("--help");
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.output.find("usage: zqm-sc"), std::string::npos);
    EXPECT_EQ(Sc("frobnicate").status, 2);
    EXPECT_NE(Sc("frobnicate").output.find("unknown command 'frobnicate'"), std::string::npos);
    // A missing service name counts as a usage error (2), unlike an operation that fails (1).
    EXPECT_EQ(Sc("start").status, 2);
}

TEST(ZqmScTest, CreateListBootAndStop) {
    ScopedServiceDatabase db;
    const std::string service = std::string("'\"") + ZQM_TEST_SERVICE + "\"'";
    ASSERT_EQ(Sc("create zq_auto " + service + " --display 'Auto One' --start auto").status, 0);
    ASSERT_EQ(Sc("create zq_demand " + service).status, 0);
    const ScRun again = Sc("create zq_demand " + service);
    EXPECT_EQ(again.status, 1);
    EXPECT_NE(again.output.find("zqm-sc: create zq_demand: the service already exists (1073)"),
              std::string::npos);

    const ScRun boot = Sc("boot");
    EXPECT_EQ(boot.status, 0) << boot.output;
    EXPECT_NE(boot.output.find("started zq_auto"), std::string::npos);
    EXPECT_EQ(boot.output.find("zq_demand"), std::string::npos)
        << "on-demand services are left alone";
    EXPECT_TRUE(zqm::testing::WaitReported(db.Root(), "zq_auto", zqm::platform::kServiceRunning));
    EXPECT_EQ(CurrentState(db.Root(), "zq_demand"), zqm::platform::kServiceStopped);

    const ScRun list = Sc("list");
    EXPECT_EQ(list.status, 0);
    EXPECT_NE(list.output.find("zq_auto                  RUNNING          auto     Auto One"),
              std::string::npos)
        << list.output;
    EXPECT_NE(list.output.find("zq_demand                STOPPED          demand   zq_demand"),
              std::string::npos);

    EXPECT_EQ(Sc("stop zq_auto").status, 0);
    EXPECT_TRUE(zqm::testing::WaitUntil(
        [&] { return CurrentState(db.Root(), "zq_auto") == zqm::platform::kServiceStopped; }));
    EXPECT_EQ(Sc("delete zq_auto").status, 0);
    EXPECT_EQ(Sc("query zq_auto").status, 1);
    EXPECT_EQ(Sc("--root /proc/version/x list").status, 1);
}

}  // namespace
