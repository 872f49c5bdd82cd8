// The agent service ZQM_Agent with real services and real game-server
// channels: service commands, console commands, the update-run mutex, the
// orderly stop, and zqm-manager as a person runs it.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "common/named/GlobalObjects.h"
#include "platform/ServiceManager.h"
#include "tests/agent/AgentServiceProcess.h"

namespace zqm::test {
namespace {

class ManagementIntegrationTest : public ::testing::Test {
protected:
    // Lists name with the test service as its program and installs it.
    void InstallTestService(const std::string& name) {
        platform::ServiceManager manager;
        ASSERT_EQ(manager.Open(), platform::kErrorSuccess);
        platform::ServiceConfig config;
        config.name = name;
        config.displayName = name;
        config.binaryPath = testing::TestServiceCommand(ZQM_TEST_SERVICE);
        ASSERT_EQ(manager.Create(config), platform::kErrorSuccess);
    }
    std::uint32_t State(const std::string& name) {
        return testing::CurrentState(m_agent.Database().Root(), name);
    }

    // zqm-manager with the arguments; its exit status and what it printed
    // (standard output and error together).
    int Manager(const std::string& arguments, std::string* output) {
        const std::string command = std::string(ZQM_MANAGER) + " --port " +
                                    std::to_string(m_agent.Port()) + " --timeout 10 " + arguments +
                                    " 2>&1";
        FILE* pipe = popen(command.c_str(), "r");
        if (pipe == nullptr) return -1;
        output->clear();
        char buffer[4096];
        while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) *output += buffer;
        const int status = pclose(pipe);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // An orderly stop; in a sanitizer build also no race, leak or error.
    void TearDown() override {
        // A test may have failed before the agent was started, and then there is nothing to stop.
        if (m_agent.Started()) {
            EXPECT_EQ(m_agent.Stop(), 0);
        }
    }

    AgentServiceProcess m_agent;
};

// The answer text of a 0x502, its length field and its service name.
struct ConsoleReply {
    std::string name;
    // No real length is -1, so a reply that never came fails the comparison of lengths too.
    int length = -1;
    std::string text;
};

ConsoleReply Console(ManagerConnection& c, const std::string& name, const std::string& command) {
    std::string error;
    EXPECT_TRUE(c.Send(wire::ConsoleCommand(name, command), &error)) << error;
    for (const Body& b : UntilPingAnswer(c)) {
        const wire::MessageBody m(b.data(), b.size());
        if (m.Type() != wire::kConsoleAnswer) continue;
        EXPECT_EQ(m.Size(), wire::kConsoleAnswerSize);
        return {std::string(m.Text(wire::kServiceNameOffset, wire::kNameField)),
                m.U16(wire::kConsoleLengthOffset),
                std::string(m.Text(wire::kConsoleTextOffset, wire::kConsoleTextField))};
    }
    ADD_FAILURE() << "no console answer";
    return {};
}

TEST_F(ManagementIntegrationTest, ConsoleCommandsReachTheGameServerAndErrorsSayWhy) {
    m_agent.WriteConfig("ZQM_Service.ini",
                        "zq_game|g|g|bin\\zq_game.exe\nzq_login|l|l|bin\\zq_login.exe\n");
    ASSERT_TRUE(m_agent.Start());
    ChildProcess server({ZQM_CONSOLE_TOOL, "serve", "zq_game", "--quiet"});
    ASSERT_EQ(server.ReadLine(), "serving zq_game");
    auto c = m_agent.Connect();
    UntilPingAnswer(*c);

    ConsoleReply r = Console(*c, "zq_game", "who");
    EXPECT_EQ(r.name, "zq_game");
    EXPECT_EQ(r.text, "zq_game received: who");
    EXPECT_EQ(r.length, static_cast<int>(r.text.size()) + 1) << "the length the game server wrote";

    const std::string longest(1023, 'c');
    r = Console(*c, "zq_game", longest);
    EXPECT_EQ(r.text, ("zq_game received: " + longest).substr(0, 1023))
        << "relayed, answer cut to 1023";
    EXPECT_EQ(r.length, static_cast<int>(std::string("zq_game received: ").size() + 1023 + 1));

    r = Console(*c, "zq_game", std::string(1024, 'c'));
    EXPECT_EQ(r.text, "error console command service not found");
    EXPECT_EQ(r.length, 40);

    r = Console(*c, "zq_nothing", "who");
    EXPECT_EQ(r.name, "zq_nothing");
    EXPECT_EQ(r.text, "error console command service not found");
    EXPECT_EQ(r.length, 40);

    const auto start = std::chrono::steady_clock::now();
    r = Console(*c, "zq_login", "who");
    EXPECT_EQ(r.text, "error console command write");
    EXPECT_EQ(r.length, 28);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(240))
        << "after the 250 ms wait";

    std::string out;
    EXPECT_EQ(Manager("console zq_game who are you", &out), 0) << out;
    EXPECT_EQ(out, "zq_game received: who are you\n");
    // The answer's lines are kept; its other control characters reach the
    // terminal escaped.
    EXPECT_EQ(
        Manager("console zq_game \"$(printf '\\033]0;owned\\007\\033[2J\\r\\nline two\\177')\"",
                &out),
        0)
        << out;
    EXPECT_EQ(out, "zq_game received: \\x1b]0;owned\\x07\\x1b[2J\\r\nline two\\x7f\n");
    EXPECT_EQ(Manager("console zq_login who", &out), 1);
    EXPECT_NE(out.find("error console command write"), std::string::npos) << out;
}

TEST_F(ManagementIntegrationTest, StartAndStopReportOnlyChanges) {
    m_agent.WriteConfig("ZQM_Service.ini", "zq_game|g|g|bin\\zq_game.exe\n");
    InstallTestService("zq_game");
    ASSERT_TRUE(m_agent.Start());
    auto c = m_agent.Connect();
    EXPECT_EQ(Reports(UntilPingAnswer(*c)),
              (std::vector<std::pair<std::string, int>>{{"zq_game", 4}}));

    std::string error;
    ASSERT_TRUE(c->Send(wire::ServiceMessage(wire::kServiceControl, "zq_game", 0), &error));
    EXPECT_TRUE(WaitForReport(*c, "zq_game", wire::kStateRunning));
    // Starting a running service starts nothing and reports nothing.
    ASSERT_TRUE(c->Send(wire::ServiceMessage(wire::kServiceControl, "zq_game", 0), &error));
    EXPECT_TRUE(Reports(UntilPingAnswer(*c)).empty());
    ASSERT_TRUE(c->Send(wire::ServiceMessage(wire::kServiceControl, "zq_game", 1), &error));
    const auto stopped = Reports(UntilPingAnswer(*c));
    ASSERT_EQ(stopped.size(), 1u);
    EXPECT_TRUE(stopped[0].second == wire::kStateStopping ||
                stopped[0].second == wire::kStateStopped);

    std::string out;
    ASSERT_TRUE(testing::WaitUntil([&] { return State("zq_game") == platform::kServiceStopped; }));
    EXPECT_EQ(Manager("start zq_game", &out), 0) << out;
    EXPECT_EQ(out, "zq_game running\n");
    EXPECT_EQ(Manager("status", &out), 0) << out;
    EXPECT_EQ(out, "SERVICE  STATE\nzq_game  running\n");
    EXPECT_EQ(Manager("start zq_login", &out), 1);
    EXPECT_NE(out.find("zq_login is not in the service list"), std::string::npos) << out;
}

TEST_F(ManagementIntegrationTest, ServiceListCommandsInstallListRemoveAndClear) {
    m_agent.WriteConfig("ZQM_Service.ini", "zq_login|l|l|bin\\zq_login.exe\n");
    InstallTestService("zq_login");
    ASSERT_TRUE(m_agent.Start());
    auto c = m_agent.Connect();
    UntilPingAnswer(*c);
    std::string error;

    // A key outside the catalogue (the agent's own service among them)
    // changes nothing.
    for (const char* key : {"ZQM_AgentClient", "zq_Game", "zq_nothing"}) {
        ASSERT_TRUE(c->Send(wire::KeyMessage(wire::kAddGameServer, key), &error));
        UntilPingAnswer(*c);
    }
    EXPECT_EQ(m_agent.ReadConfig("ZQM_Service.ini"), "zq_login|l|l|bin\\zq_login.exe\n");

    ASSERT_TRUE(c->Send(wire::KeyMessage(wire::kAddGameServer, "zq_game"), &error));
    UntilPingAnswer(*c);
    EXPECT_EQ(m_agent.ReadConfig("ZQM_Service.ini"),
              "zq_login|l|l|bin\\zq_login.exe\nzq_game|Tavrin Game Server|Tavrin Game Server|" +
                  m_agent.Folder() + "/Bin/zq_game.exe\n");
    EXPECT_EQ(State("zq_game"), platform::kServiceStopped) << "installed";
    // A manager that connects now is told the state the service manager
    // has, not the "not installed" of a new entry before the next tick.
    auto fresh = m_agent.Connect();
    const std::vector<std::pair<std::string, int>> listed = {{"zq_login", wire::kStateStopped},
                                                             {"zq_game", wire::kStateStopped}};
    EXPECT_EQ(Reports(UntilPingAnswer(*fresh)), listed);

    // Removing a listed service uninstalls it and tells every manager.
    ASSERT_TRUE(c->Send(wire::KeyMessage(wire::kRemoveService, "zq_game"), &error));
    EXPECT_TRUE(WaitForReport(*fresh, "zq_game", wire::kStateNotInstalled));
    EXPECT_EQ(State("zq_game"), 0u) << "uninstalled";
    EXPECT_EQ(m_agent.ReadConfig("ZQM_Service.ini"), "zq_login|l|l|bin\\zq_login.exe\n");

    // Clearing the list leaves the services installed.
    std::string out;
    EXPECT_EQ(Manager("clear-services", &out), 0) << out;
    EXPECT_EQ(m_agent.ReadConfig("ZQM_Service.ini"), "");
    EXPECT_EQ(State("zq_login"), platform::kServiceStopped);
    // What add-server prints, and what status shows right after, is the
    // service manager's state, not the "not installed" of a fresh entry.
    EXPECT_EQ(Manager("add-server zq_gamewar", &out), 0) << out;
    EXPECT_EQ(out, "zq_gamewar listed (installed, stopped)\n");
    EXPECT_EQ(Manager("status", &out), 0) << out;
    EXPECT_EQ(out, "SERVICE     STATE\nzq_gamewar  stopped\n");
    EXPECT_EQ(Manager("remove zq_gamewar", &out), 0) << out;
    EXPECT_EQ(Manager("add-server zq_unknown", &out), 1) << out;
}

TEST_F(ManagementIntegrationTest, UpdateListCommandsWaitForNoUpdateRun) {
    m_agent.WriteConfig("ZQM_Update.ini", "gamebin|bin|update\\bin\n");
    ASSERT_TRUE(m_agent.Start());
    auto c = m_agent.Connect();
    std::string error;
    {
        // Another process runs an update: the mutex exists machine-wide.
        GlobalMutexHolder run;
        ASSERT_EQ(CreateGlobalMutex("zqm_update_process_overrap", false, run), kGlobalMutexCreated);
        ASSERT_TRUE(c->Send(wire::KeyMessage(wire::kRemoveUpdateItem, "gamebin"), &error));
        UntilPingAnswer(*c);
        EXPECT_EQ(m_agent.ReadConfig("ZQM_Update.ini"), "gamebin|bin|update\\bin\n")
            << "dropped during the run";
    }
    ASSERT_TRUE(c->Send(wire::KeyMessage(wire::kRemoveUpdateItem, "gamebin"), &error));
    UntilPingAnswer(*c);
    EXPECT_EQ(m_agent.ReadConfig("ZQM_Update.ini"), "");

    std::string out;
    {
        // The agent drops the edit without a word: the manager sees the
        // machine's update mutex and says the edit was not made.
        GlobalMutexHolder run;
        ASSERT_EQ(CreateGlobalMutex("zqm_update_process_overrap", false, run), kGlobalMutexCreated);
        EXPECT_EQ(Manager("update-list add tools 'update\\tools' tools", &out), 1) << out;
        EXPECT_NE(out.find("an update run holds the update mutex"), std::string::npos) << out;
        EXPECT_NE(out.find("update-list add not sent"), std::string::npos) << out;
        EXPECT_EQ(m_agent.ReadConfig("ZQM_Update.ini"), "");
    }
    EXPECT_EQ(Manager("update-list add tools 'update\\tools' tools", &out), 0) << out;
    EXPECT_NE(out.find("update-list add done by the agent"), std::string::npos) << out;
    EXPECT_EQ(m_agent.ReadConfig("ZQM_Update.ini"), "tools|tools|update\\tools\n");
    EXPECT_EQ(Manager("update-list add tools2 'a|b' tools", &out), 1) << out;

    // Nobody serves files at port 40901 here: no run can start, 0x201 gets 1.
    ASSERT_TRUE(c->Send(wire::TypeOnly(wire::kUpdateRequest), &error));
    const auto answers = UntilPingAnswer(*c);
    ASSERT_FALSE(answers.empty());
    EXPECT_EQ(answers.back(), (Body{0x02, 0x02, 0x01}));
}

TEST_F(ManagementIntegrationTest, SigtermStopsInOrderAndLeavesTheServicesRunning) {
    m_agent.WriteConfig("ZQM_Service.ini", "zq_game|g|g|bin\\zq_game.exe\n");
    InstallTestService("zq_game");
    ASSERT_TRUE(m_agent.Start());
    auto c = m_agent.Connect();
    std::string error;
    ASSERT_TRUE(c->Send(wire::ServiceMessage(wire::kServiceControl, "zq_game", 0), &error));
    ASSERT_TRUE(WaitForReport(*c, "zq_game", wire::kStateRunning));

    EXPECT_EQ(m_agent.Stop(), 0) << "an orderly stop (and, in a sanitizer build, nothing leaked)";
    Body body;
    const ReceiveResult r = c->Receive(&body, 5000, &error);
    EXPECT_TRUE(r == ReceiveResult::Closed || r == ReceiveResult::Failed)
        << "the manager's connection ends";
    EXPECT_EQ(State("zq_game"), platform::kServiceRunning)
        << "the agent stops none of the services";
    const std::string log = ReadFile(m_agent.LogFile());
    EXPECT_NE(log.find("ZQM_Agent: stopping on signal 15"), std::string::npos) << log;
    EXPECT_NE(log.find("ZQM_Agent: stopped"), std::string::npos) << log;

    std::string out;
    EXPECT_EQ(Manager("ping", &out), 1);
    EXPECT_NE(out.find(": connection refused (10061) — is ZQM_Agent running there?"),
              std::string::npos)
        << out;
}

}  // namespace
}  // namespace zqm::test
