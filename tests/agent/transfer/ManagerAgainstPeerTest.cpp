// zqm-manager as a real process against a test that plays the agent frame
// by frame: what the manager sends on the agent's connection while it stays
// open (keep-alives), and how an update run's report reads when the agent's
// connection to the manager's file server is cut.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "agent/protocol/ManagementMessages.h"
#include "tests/agent/transfer/AgentProcess.h"
#include "tests/agent/transfer/TransferFixture.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/LoopbackAddress.h"

namespace zqm::test {
namespace {

// zqm-manager's exit status and what it printed on standard output.
struct ManagerRun {
    int status = -1;
    std::string output;
};

ManagerRun WaitForManager(ChildProcess& manager) {
    ManagerRun run;
    for (std::string line = manager.ReadLine(30000); !line.empty();
         line = manager.ReadLine(30000)) {
        run.output += line + "\n";
    }
    run.status = manager.Wait();
    return run;
}

// The test's side of the agent's management connection.
class FakeAgent {
public:
    FakeAgent() {
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a = Ipv4Address("127.0.0.1", 0);
        socklen_t n = sizeof a;
        if (::bind(m_listener, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
            ::listen(m_listener, 4) == 0 &&
            ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&a), &n) == 0) {
            m_port = ntohs(a.sin_port);
        }
    }
    ~FakeAgent() { ::close(m_listener); }
    FakeAgent(const FakeAgent&) = delete;
    FakeAgent& operator=(const FakeAgent&) = delete;

    std::uint16_t Port() const { return m_port; }
    bool Accept() {
        pollfd p{m_listener, POLLIN, 0};
        if (::poll(&p, 1, 10000) <= 0) return false;
        const int fd = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        manager = std::make_unique<FrameClient>(fd);
        return fd >= 0;
    }
    // Keep-alive frames that arrive within ms, other bodies set aside.
    int CountKeepAlives(int ms, std::vector<Body>* others) {
        int count = 0;
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  end - std::chrono::steady_clock::now())
                                  .count();
            if (left <= 0) return count;
            const Body b = manager->ReadAny(static_cast<int>(left));
            if (b == Body{0x03, 0x00})
                ++count;
            else if (!b.empty())
                others->push_back(b);
        }
    }

    std::unique_ptr<FrameClient> manager;

private:
    int m_listener = -1;
    std::uint16_t m_port = 0;
};

// ss -K aborts this machine's end of a connection; it needs the kernel's
// socket-destroy support and the privilege to use it. Tried on a loopback
// pair of the test's own.
bool CanAbortConnections() {
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a = Ipv4Address("127.0.0.1", 0);
    socklen_t n = sizeof a;
    ::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(listener, 1);
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &n);
    const std::uint16_t port = ntohs(a.sin_port);
    FrameClient client;
    bool aborted = false;
    if (client.Connect("127.0.0.1", port)) {
        const int accepted = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        const std::string kill =
            "ss -K state established dst 127.0.0.1 dport = :" + std::to_string(port) +
            " >/dev/null 2>&1";
        aborted = std::system(kill.c_str()) == 0 && client.PeerClosed(2000);
        if (accepted >= 0) ::close(accepted);
    }
    ::close(listener);
    return aborted;
}

class ManagerAgainstPeerTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder = m_dir.File("manager");
        WriteFile(folder + "/pack/big.bin", Content("big", 4 << 20));
        WriteFile(folder + "/pack/small.txt", "small");
        WriteFile(folder + "/shares.ini", "Pack|pack\n");
        ASSERT_NE(agent.Port(), 0);
        // Keep-alives every 100 ms instead of every 300 s.
        ::setenv("ZQM_MANAGER_KEEPALIVE_MS", "100", 1);
    }
    void TearDown() override { ::unsetenv("ZQM_MANAGER_KEEPALIVE_MS"); }
    std::unique_ptr<ChildProcess> Manager(const std::vector<std::string>& args) {
        std::vector<std::string> all = {ZQM_MANAGER_TOOL, "--port", std::to_string(agent.Port())};
        all.insert(all.end(), args.begin(), args.end());
        return std::make_unique<ChildProcess>(all, folder);
    }
    // Plays the start of a run: takes the update request, answers that the
    // run started and raises the run flag.
    void StartRun() {
        const Body request = agent.manager->Read();
        ASSERT_EQ(request, (Body{0x01, 0x02})) << "an update request";
        ASSERT_TRUE(agent.manager->Send(Body{0x02, 0x02, 0x00}));
        ASSERT_TRUE(agent.manager->Send(Body{0x03, 0x04, 0x01}));
    }
    void EndRun() { ASSERT_TRUE(agent.manager->Send(Body{0x03, 0x04, 0x00})); }

    // The agent's fetching side: a connection to the manager's file server.
    // A small receive buffer makes a big file wait in the manager's queue.
    int ConnectToFileServer() {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int small = 16384;
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        const sockaddr_in local = Ipv4Address("127.0.0.1", 0);
        const sockaddr_in remote = Ipv4Address(bind, 40901);
        ::bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local);
        for (int i = 0; i < 100; ++i) {
            if (::connect(fd, reinterpret_cast<const sockaddr*>(&remote), sizeof remote) == 0)
                break;
            ::usleep(20000);
        }
        return fd;
    }

    const std::string bind = "127.3." + std::to_string(::getpid() % 250 + 1) + ".7";
    std::string folder;
    FakeAgent agent;

private:
    ScratchFolder m_dir{"agent"};
};

// The agent closes a connection on which no keep-alive came for ten
// minutes; the manager sends one every interval (shortened here to 100 ms)
// on the connections it holds open: watch's and update's.
TEST_F(ManagerAgainstPeerTest, KeepAlivesGoOutWhileTheAgentsConnectionStaysOpen) {
    ASSERT_TRUE(WaitForNoUpdateRun());
    for (const char* command : {"watch", "update"}) {
        SCOPED_TRACE(command);
        auto manager = std::string(command) == "watch"
                           ? Manager({"watch"})
                           : Manager({"update", "--bind", bind, "shares.ini"});
        ASSERT_TRUE(agent.Accept());
        if (std::string(command) == "update") StartRun();
        std::vector<Body> others;
        // About 15 in 1.5 s; at least 4 even on a loaded machine.
        EXPECT_GE(agent.CountKeepAlives(1500, &others), 4);
        EXPECT_TRUE(others.empty()) << "nothing but keep-alives meanwhile";
        if (std::string(command) == "update") {
            EndRun();
        } else {
            manager->Terminate();
        }
        const ManagerRun run = WaitForManager(*manager);
        EXPECT_EQ(run.status, 0) << run.output;
    }
}

// The agent ends its run with the same flag whether or not it got what it
// asked for; the report must say when the serving connection was cut.
TEST_F(ManagerAgainstPeerTest, ARunWhoseServingConnectionIsCutIsReportedAsIncomplete) {
    const bool canKill = CanAbortConnections();
    const struct {
        const char* how;
        bool midFile;
        const char* expected;
    } cases[] = {
        {"agent resets", true, "file Pack\\big.bin cut short"},
        // Which of the manager's calls meets the abort first (the send that
        // is waiting, or the receive) decides whether the socket reports it
        // as an abort or as the peer's end; either way the file is cut short.
        {"ss -K", true, "file Pack\\big.bin cut short"},
        {"ss -K", false,
         "the agent's connection to this file server ended: the connection was cut here"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.how) +
                     (c.midFile ? " in the middle of a file" : " between files"));
        if (std::string(c.how) == "ss -K" && !canKill) {
            std::printf("ss -K cannot abort connections here: case skipped\n");
            continue;
        }
        ASSERT_TRUE(WaitForNoUpdateRun());
        auto manager = Manager({"update", "--bind", bind, "shares.ini"});
        ASSERT_TRUE(agent.Accept());
        StartRun();
        const int fd = ConnectToFileServer();
        FrameClient fetcher(fd);
        if (c.midFile) {
            ASSERT_TRUE(fetcher.Send(wire::FileMessage(wire::kFileRequest, "Pack\\big.bin")));
            ASSERT_EQ(FrameClient::Type(fetcher.Read()), wire::kFileAnnounce);
            ASSERT_EQ(FrameClient::Type(fetcher.Read()), wire::kFileData);
            std::this_thread::sleep_for(
                std::chrono::milliseconds(200));  // the manager's queue fills
        } else {
            const Transfer small = Get(fetcher, "Pack\\small.txt");
            ASSERT_TRUE(small.ended);
        }
        if (std::string(c.how) == "agent resets") {
            const linger reset{1, 0};
            ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
            fetcher.Close();
        } else {
            const std::string kill =
                "ss -K state established src " + bind + " sport = :40901 >/dev/null 2>&1";
            ASSERT_EQ(std::system(kill.c_str()), 0);
        }
        EndRun();
        const ManagerRun run = WaitForManager(*manager);
        EXPECT_EQ(run.status, 1) << run.output;
        EXPECT_NE(run.output.find("update run ended incomplete"), std::string::npos) << run.output;
        EXPECT_NE(run.output.find(c.expected), std::string::npos) << run.output;
        if (c.midFile) {
            EXPECT_NE(run.output.find("; 1 files refused or cut short"), std::string::npos)
                << run.output;
        }
    }
}

}  // namespace
}  // namespace zqm::test
