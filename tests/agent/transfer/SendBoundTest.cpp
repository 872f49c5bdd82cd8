// Peers that ask and never read their answers, against a real ZQM_Agent and
// the share server zqm-manager serves through: their answers wait in the
// send queue until it passes the engine's bound, and then the connection is
// closed (reason 15) instead of growing without end. A file larger than the
// bound still reaches a peer that reads, however small its window.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>

#include "agent/config/SShareList.h"
#include "agent/protocol/ManagementMessages.h"
#include "agent/transfer/SShareServer.h"
#include "tests/agent/transfer/AgentProcess.h"
#include "tests/agent/transfer/TransferFixture.h"

namespace zqm::test {
namespace {

// The answer to one request must fit the peer's window many times over
// before the bound is reached: a listing of these names is about 110 KB.
void MakeListedFolder(const std::string& folder) {
    fs::create_directories(folder);
    for (int i = 0; i < 500; ++i) {
        WriteFile(folder + "/" + std::to_string(1000 + i) + std::string(200, 'n') + ".txt", "");
    }
}

std::string Repeat(const Body& body, std::size_t times) {
    const auto length = static_cast<std::uint16_t>(body.size() + 2);
    std::string frame(reinterpret_cast<const char*>(&length), 2);
    frame.append(body.begin(), body.end());
    std::string out;
    out.reserve(frame.size() * times);
    for (std::size_t i = 0; i < times; ++i) out += frame;
    return out;
}

bool WaitForLogLine(const std::string& path, const std::string& text, int timeoutMs = 60000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (ReadFile(path).find(text) == std::string::npos) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

class SendBoundTest : public ::testing::Test {
protected:
    void TearDown() override { StopServer(); }

    // The agent or a share server in a server folder of its own, serving
    // one share of listed files; its port, and in *log the log that gets
    // its disconnect lines.
    std::uint16_t StartServer(bool agent, std::string* log) {
        folder = m_dir.File("server" + std::to_string(m_started++));
        MakeListedFolder(folder + "/data");
        WriteFile(folder + "/Config/ZQM_Share.ini", "Data|data\n");
        if (agent) {
            m_agent = std::make_unique<AgentProcess>(AgentProgram(), folder);
            *log = folder + "/Log/ZQM_Agent.log";
            return m_agent->Port();
        }
        m_shares = std::make_unique<SShareList>();
        if (!m_shares->LoadShares((folder + "/Config/ZQM_Share.ini").c_str())) return 0;
        m_server = std::make_unique<SShareServer>(*m_shares, folder);
        SShareServerSettings settings;
        settings.port = 0;
        settings.logFile = *log = folder + "/serve.log";
        std::string error;
        if (!m_server->Start(settings, &error)) return 0;
        return m_server->Port();
    }
    void StopServer() {
        if (m_agent != nullptr) {
            EXPECT_EQ(m_agent->Stop(), 0);
        }
        m_agent.reset();
        m_server.reset();
        m_shares.reset();
    }

    std::string folder;

private:
    ScratchFolder m_dir{"agent"};
    int m_started = 0;
    std::unique_ptr<SShareList> m_shares;
    std::unique_ptr<AgentProcess> m_agent;
    std::unique_ptr<SShareServer> m_server;
};

TEST_F(SendBoundTest, APeerThatNeverReadsIsClosedAtTheSendQueueBound) {
    struct Case {
        bool agent;
        bool listings;  // listing requests, otherwise pings
    };
    for (const Case c :
         {Case{true, false}, Case{true, true}, Case{false, false}, Case{false, true}}) {
        SCOPED_TRACE(std::string(c.agent ? "ZQM_Agent, " : "share server, ") +
                     (c.listings ? "listings" : "pings"));
        std::string log;
        const std::uint16_t port = StartServer(c.agent, &log);
        ASSERT_NE(port, 0);
        FrameClient flooder;
        ASSERT_TRUE(flooder.Connect("127.0.0.1", port, "", 4096));
        // 12 MiB of pings (each answered by a 4-byte frame in a 32-byte
        // packet) or 150 listings (16 MB of answers): both well past the bound.
        const std::string burst = c.listings
                                      ? Repeat(wire::PathMessage(wire::kListRequest, "Data"), 150)
                                      : Repeat(Body{0x0C, 0x03}, 16384);
        for (int i = 0; i < (c.listings ? 1 : 192) && flooder.SendBytes(burst); ++i) {
        }
        // Closed while it still has not read anything (the error is the one
        // its receive ended with, if any); then it finds its end.
        EXPECT_TRUE(WaitForLogLine(log, "SAgent::Disconnect: (15, "))
            << "the peer that does not read was never closed";
        EXPECT_TRUE(flooder.PeerClosed(30000));
        // Everyone else is still served.
        FrameClient other;
        ASSERT_TRUE(other.Connect("127.0.0.1", port));
        ASSERT_TRUE(other.Send(wire::TypeOnly(wire::kPing)));
        EXPECT_EQ(FrameClient::Type(other.ReadType(wire::kPingAnswer)), wire::kPingAnswer);
        StopServer();
    }
}

TEST_F(SendBoundTest, AFileLargerThanTheBoundReachesAPeerWithASmallWindow) {
    std::string log;
    const std::uint16_t port = StartServer(true, &log);
    ASSERT_NE(port, 0);
    const std::string content = Content("big", 12u << 20);
    WriteFile(folder + "/data/big.bin", content);
    FrameClient client;
    ASSERT_TRUE(client.Connect("127.0.0.1", port, "", 4096));
    const Transfer t = Get(client, "Data\\big.bin");
    EXPECT_TRUE(t.ended);
    EXPECT_EQ(t.error, 0);
    EXPECT_TRUE(t.data == content) << t.data.size() << " bytes arrived";
    EXPECT_EQ(ReadFile(log).find("SAgent::Disconnect: (15"), std::string::npos);
}

}  // namespace
}  // namespace zqm::test
