// The agent service ZQM_Agent as a real process, driven over loopback by a
// manager connection: routing, short and hostile bodies, the list files,
// the address filter and the settings file. The quick part of the suite.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "tests/agent/AgentServiceProcess.h"

namespace zqm::test {
namespace {

const char* const kThreeServices =
    "zq_session|Tavrin Session Server|Tavrin Session Server|bin\\zq_session.exe\n"
    "zq_game|Tavrin Game Server|Tavrin Game Server|bin\\zq_game.exe\n"
    "zq_login|Tavrin Login Server|Tavrin Login Server|bin\\zq_login.exe\n";
const char* const kUpdateList = "gamebin|bin|update\\bin\ngameconfig|Config\\Game|update\\Config\n";

// A shell command's standard output (the caller redirects what else it
// wants), and its wait status.
std::string CommandOutput(const std::string& command, int* status) {
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        *status = -1;
        return "";
    }
    std::string output;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) output += buffer;
    *status = pclose(pipe);
    return output;
}

// A socket listening on a free loopback port, and the port; -1 on failure.
int ListenOnLoopback(std::uint16_t* port) {
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener < 0 ||
        ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener, 1) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        if (listener >= 0) ::close(listener);
        return -1;
    }
    *port = ntohs(address.sin_port);
    return listener;
}

class ManagementServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_agent.WriteConfig("ZQM_Service.ini", kThreeServices);
        m_agent.WriteConfig("ZQM_Update.ini", kUpdateList);
    }
    // An orderly stop; in a sanitizer build also no race, leak or error.
    void TearDown() override {
        if (m_agent.Started()) {
            EXPECT_EQ(m_agent.Stop(), 0);
        }
    }
    AgentServiceProcess m_agent;
};

TEST_F(ManagementServiceTest, ReportsEveryServiceOnConnectAnswersPingAndDropsWhatItDoesNotKnow) {
    ASSERT_TRUE(m_agent.Start());
    auto c = m_agent.Connect();
    const auto reports = Reports(UntilPingAnswer(*c));
    const std::vector<std::pair<std::string, int>> expected = {
        {"zq_session", 5}, {"zq_game", 5}, {"zq_login", 5}};
    EXPECT_EQ(reports, expected) << "one report per listed service, in file order, not installed";

    // The ping answer is the two bytes of its type alone.
    std::string error;
    ASSERT_TRUE(c->Send(wire::TypeOnly(wire::kPing), &error));
    Body body;
    ASSERT_EQ(c->Receive(&body, 5000, &error), ReceiveResult::Body) << error;
    EXPECT_EQ(body, (Body{0x0D, 0x03}));

    // Unknown families and codes: no answer, and the session stays open.
    for (std::uint16_t type :
         {0x0100, 0x0700, 0xFF00, 0x0410, 0x0202, 0x0302, 0x030D, 0x0402, 0x0607, 0x060A}) {
        ASSERT_TRUE(c->Send(wire::TypeOnly(type), &error)) << error;
        EXPECT_TRUE(UntilPingAnswer(*c).empty()) << "type " << std::hex << type;
    }
}

TEST_F(ManagementServiceTest, ShortBodiesAreDroppedWithoutAnswersOrStaleBytes) {
    m_agent.WriteConfig("ZQM_Service.ini", kThreeServices);
    ASSERT_TRUE(m_agent.Start());
    auto c = m_agent.Connect();
    UntilPingAnswer(*c);
    // A full console command for a listed service that nobody serves leaves
    // its bytes in the agent's receive buffer; every short body after it must
    // not be answered from them.
    std::string error;
    ASSERT_TRUE(c->Send(wire::ConsoleCommand("zq_game", "status"), &error));
    const auto answered = UntilPingAnswer(*c);
    ASSERT_EQ(answered.size(), 1u);
    EXPECT_EQ(TypeOf(answered[0]), wire::kConsoleAnswer);

    struct Layout {
        std::uint16_t type;
        std::size_t size;
    };
    const Layout layouts[] = {{wire::kServiceControl, wire::kServiceMessageSize},
                              {wire::kConsoleCommand, wire::kConsoleTextOffset},
                              {wire::kAddUpdateItem, wire::kUpdateItemSize},
                              {wire::kRemoveUpdateItem, wire::kKeyMessageSize},
                              {wire::kAddGameServer, wire::kKeyMessageSize},
                              {wire::kRemoveService, wire::kKeyMessageSize}};
    for (const Layout& l : layouts) {
        for (std::size_t size : {std::size_t{2}, std::size_t{3}, l.size / 2, l.size - 1}) {
            Body body(size, 0);
            wire::PutU16(body.data(), l.type);
            for (std::size_t i = 2; i < size; ++i) body[i] = 'z';
            ASSERT_TRUE(c->Send(body.data(), body.size(), &error));
            EXPECT_TRUE(UntilPingAnswer(*c).empty())
                << std::hex << l.type << " of " << std::dec << size << " bytes";
        }
    }
    // A console command that announces more text than it carries.
    Body partial = wire::ConsoleCommand("zq_game", "status");
    wire::PutU16(partial.data() + wire::kConsoleLengthOffset, 100);
    ASSERT_TRUE(c->Send(partial.data(), partial.size(), &error));
    EXPECT_TRUE(UntilPingAnswer(*c).empty());

    EXPECT_EQ(m_agent.ReadConfig("ZQM_Service.ini"), kThreeServices);
    EXPECT_EQ(m_agent.ReadConfig("ZQM_Update.ini"), kUpdateList);
}

TEST_F(ManagementServiceTest, TextsThatTheListFileCannotHoldAreRefusedAndLogged) {
    ASSERT_TRUE(m_agent.Start());
    auto c = m_agent.Connect();
    UntilPingAnswer(*c);
    std::string error;
    const struct {
        const char* key;
        const char* remote;
        const char* local;
    } cases[] = {{"a|b", "update\\x", "x"},
                 {"k", "update\\x\ny", "x"},
                 {"k", "update\\x", "x\ty"},
                 {"k", "update\\x", "x\r"},
                 {"", "update\\x", "x"}};
    for (const auto& item : cases) {
        ASSERT_TRUE(c->Send(wire::UpdateItemMessage(item.key, item.remote, item.local), &error));
        UntilPingAnswer(*c);
    }
    EXPECT_EQ(m_agent.ReadConfig("ZQM_Update.ini"), kUpdateList);
    const std::string log = ReadFile(m_agent.LogFile());
    EXPECT_NE(log.find("refused an update item key that a list file cannot hold"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("\"update\\x\\x0Ay\""), std::string::npos)
        << "control characters escaped: " << log;

    // A text without its NUL ends at its field's end, never in the next
    // field; 256 characters are more than the list holds, so the item is
    // refused whole rather than cut into another key.
    auto full = wire::UpdateItemMessage("k", "r", "l");
    Body item(full.begin(), full.end());
    for (std::size_t i = wire::kItemKeyOffset; i < wire::kItemRemoteOffset; ++i) item[i] = 'K';
    ASSERT_TRUE(c->Send(item.data(), item.size(), &error));
    UntilPingAnswer(*c);
    EXPECT_EQ(m_agent.ReadConfig("ZQM_Update.ini"), kUpdateList);
    EXPECT_NE(ReadFile(m_agent.LogFile()).find(std::string(256, 'K') + "\""), std::string::npos);
}

TEST_F(ManagementServiceTest, AListFileThatCannotBeReplacedStaysAsItWas) {
    // The new list is written beside the old one and renamed over it; where
    // the temporary file cannot be made, the old file stays whole.
    std::filesystem::create_directories(m_agent.Config() + "/ZQM_Update.ini.tmp");
    ASSERT_TRUE(m_agent.Start());
    auto c = m_agent.Connect();
    std::string error;
    ASSERT_TRUE(c->Send(wire::TypeOnly(wire::kClearUpdateList), &error));
    UntilPingAnswer(*c);
    EXPECT_EQ(m_agent.ReadConfig("ZQM_Update.ini"), kUpdateList);
    EXPECT_NE(ReadFile(m_agent.LogFile()).find("cannot write the update list"), std::string::npos);
}

TEST_F(ManagementServiceTest, APeerOutsideTheAllowListGetsNothingAndIsLogged) {
    ASSERT_TRUE(m_agent.Start("Allow=10.9.8.7\n"));
    // The agent closes the connection at once; the close may already show
    // while the connection is being made.
    ManagerConnection c;
    std::string error;
    if (c.Open("127.0.0.1", m_agent.Port(), 5000, &error)) {
        c.Send(wire::TypeOnly(wire::kPing), &error);
        Body body;
        const ReceiveResult r = c.Receive(&body, 5000, &error);
        EXPECT_TRUE(r == ReceiveResult::Closed || r == ReceiveResult::Failed)
            << "no answer, the connection is closed";
    } else {
        EXPECT_NE(error.find("reset"), std::string::npos) << error;
    }
    ASSERT_TRUE(testing::WaitUntil([&] {
        return ReadFile(m_agent.LogFile()).find("refused 127.0.0.1") != std::string::npos;
    }));
}

TEST_F(ManagementServiceTest, ABadSettingsValueStopsTheStartWithItsName) {
    const struct {
        const char* line;
        const char* named;
    } cases[] = {{"Workers=many", "Workers=many"},
                 {"Port=70000", "Port=70000"},
                 {"Allow=127.0.0.1,nohost", "Allow="},
                 {"NotifySendCompletion=yes", "NotifySendCompletion"},
                 {"ListenAddress=1.2.3", "ListenAddress"},
                 {"SpinWaitMicros=100001", "SpinWaitMicros=100001"},
                 {"SpinWaitMicros=fast", "SpinWaitMicros=fast"}};
    for (const auto& c : cases) {
        m_agent.WriteConfig("ZQM_Agent.ini", std::string("[Agent]\n") + c.line + "\n");
        int status = 0;
        const std::string output =
            CommandOutput("cd '" + m_agent.Folder() + "' && " + ZQM_AGENT + " 2>&1", &status);
        EXPECT_NE(status, 0) << c.line;
        EXPECT_NE(output.find(c.named), std::string::npos) << output;
        EXPECT_NE(output.find("ZQM_Agent.ini"), std::string::npos) << output;
    }
}

// A settings file the operator names must be there; a key the agent does
// not know is named in a warning (a misspelt "Prot" would otherwise leave
// the default port in force without a word), and the start goes on.
TEST_F(ManagementServiceTest, ANamedSettingsFileMustExistAndUnknownKeysAreNamed) {
    int status = 0;
    const std::string output = CommandOutput("cd '" + m_agent.Folder() + "' && timeout 20 " +
                                                 ZQM_AGENT + " --config Config/Missing.ini 2>&1",
                                             &status);
    EXPECT_NE(status, 0) << output;
    EXPECT_NE(output.find("Config/Missing.ini: no such settings file"), std::string::npos)
        << output;

    ASSERT_TRUE(m_agent.Start("Prot=40950\n; Comment=1\n"));
    ASSERT_TRUE(testing::WaitUntil([&] {
        return ReadFile(m_agent.LogFile()).find("Prot is not a setting of ZQM_Agent") !=
               std::string::npos;
    }));
    EXPECT_EQ(ReadFile(m_agent.LogFile()).find("Comment"), std::string::npos);
}

// A port another program holds: the one line says so in words and asks the
// likely question.
TEST_F(ManagementServiceTest, APortInUseIsNamedInWords) {
    std::uint16_t held = 0;
    const int holder = ListenOnLoopback(&held);
    ASSERT_GE(holder, 0);
    const std::string port = std::to_string(held);
    m_agent.WriteConfig("ZQM_Agent.ini", "[Agent]\nPort=" + port + "\nLogFile=\n");
    int status = 0;
    const std::string output = CommandOutput(
        "cd '" + m_agent.Folder() + "' && timeout 20 " + ZQM_AGENT + " 2>&1 >/dev/null", &status);
    ::close(holder);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    EXPECT_EQ(output,
              "ZQM_Agent: cannot start the management service: cannot listen on 127.0.0.1:" + port +
                  ": the address is in use (10048) — is another ZQM_Agent running?\n");
}

// Every manager command is a connection: by default its end writes nothing
// to the log; LogDisconnects=1 brings back the two lines per connection.
TEST_F(ManagementServiceTest, DisconnectAndTrafficLinesOnlyWithLogDisconnects) {
    for (const bool logged : {false, true}) {
        SCOPED_TRACE(logged ? "LogDisconnects=1" : "default");
        std::filesystem::remove(m_agent.LogFile());
        ASSERT_TRUE(m_agent.Start(logged ? "LogDisconnects=1\n" : ""));
        {
            auto c = m_agent.Connect();
            UntilPingAnswer(*c);
        }
        // The stop waits for every connection's end, this one's among them.
        ASSERT_EQ(m_agent.Stop(), 0);
        const std::string log = ReadFile(m_agent.LogFile());
        EXPECT_NE(log.find("ZQM_Agent: stopped"), std::string::npos) << log;
        EXPECT_EQ(log.find("1 1 SAgent::Disconnect: (") != std::string::npos, logged) << log;
        EXPECT_EQ(log.find("1 1 T=") != std::string::npos, logged) << log;
    }
}

// The agent's network layer sends every connection a keep-alive on its idle
// check (at its first tick, then every five minutes), between any answers:
// the manager's connection passes over them, whole or split.
TEST(ManagerConnectionTest, PassesOverTheAgentsKeepAlives) {
    std::uint16_t port = 0;
    const int listener = ListenOnLoopback(&port);
    ASSERT_GE(listener, 0);
    ManagerConnection c;
    std::string error;
    ASSERT_TRUE(c.Open("127.0.0.1", port, 5000, &error)) << error;
    const int agent = ::accept(listener, nullptr, nullptr);
    ASSERT_GE(agent, 0);
    const std::uint8_t first[] = {4, 0, 3, 0, 4, 0, 0x0D, 0x03, 4, 0};
    const std::uint8_t rest[] = {3, 0, 5, 0, 0x0D, 0x03, 0x01};
    ASSERT_EQ(::write(agent, first, sizeof first), static_cast<ssize_t>(sizeof first));
    Body body;
    ASSERT_EQ(c.Receive(&body, 5000, &error), ReceiveResult::Body) << error;
    EXPECT_EQ(body, (Body{0x0D, 0x03}));
    ASSERT_EQ(::write(agent, rest, sizeof rest), static_cast<ssize_t>(sizeof rest));
    ASSERT_EQ(c.Receive(&body, 5000, &error), ReceiveResult::Body) << error;
    EXPECT_EQ(body, (Body{0x0D, 0x03, 0x01}));
    ::close(agent);
    ::close(listener);
}

}  // namespace
}  // namespace zqm::test
