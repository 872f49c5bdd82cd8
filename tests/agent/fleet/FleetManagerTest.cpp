// zqm-manager --fleet against real ZQM_Agents on this machine, each with a
// service database of its own, beside a port where nothing listens and one
// that accepts and never answers.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/agent/fleet/FleetMember.h"
#include "tests/agent/transfer/AgentProcess.h"
#include "tests/agent/transfer/TransferFixture.h"
#include "tests/platform/service/ServiceTestSupport.h"
#include "tests/support/FrameListener.h"
#include "tests/support/FreePort.h"
#include "tests/support/ProcessRun.h"
#include "tests/support/ScratchFolder.h"

namespace zqm::test {
namespace {

// Runs zqm-manager as a child process and compares its exit status, its printed text and the
// agents' own state with what a fleet run has to give. A scratch folder holds the fleet and share
// files, which the arguments name by bare file name. Fixture tests go through Fleet, which puts
// --fleet fleet.ini in front; the others call Manager directly. The agents have to be listening
// before the fleet file is written, because their ports are chosen as they start. Exit status 1
// means that an agent failed, 2 that the command line or fleet file was refused.
ProcessResult Manager(const std::vector<std::string>& args, const std::string& folder) {
    std::vector<std::string> argv = {ZQM_MANAGER};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunProcess(argv, {}, folder, 120000);
}

// Trailing newlines go first, or the text after the last newline would be empty: "a\nb\n" gives
// "b". Text without a newline comes back whole, and empty text stays empty.
std::string LastLine(std::string text) {
    while (!text.empty() && text.back() == '\n') text.pop_back();
    const std::size_t start = text.rfind('\n');
    return start == std::string::npos ? text : text.substr(start + 1);
}

// A fleet of five for each test: three live agents, w2-dead and w2-silent. The two bad ones fail
// in different ways, one at the connect and the other at the wait for an answer.
class FleetManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (auto& member : m_members) {
            member = std::make_unique<FleetMember>();
            // A failed assertion in SetUp makes gtest skip the test body, so no test runs against
            // half a fleet.
            ASSERT_TRUE(member->Start("127.0.0.1"));
        }
        // Picked while the three agents already hold their ports, so it cannot be one of theirs.
        m_deadPort = FreePort();
        // The free port can be taken before Listen binds it, so up to five ports are tried;
        // m_silentPort stays 0 until one works.
        for (int attempt = 0; attempt < 5 && m_silentPort == 0; ++attempt) {
            const std::uint16_t port = FreePort();
            if (m_silent.Listen("127.0.0.1", port)) m_silentPort = port;  // never accepted
        }
        ASSERT_NE(m_silentPort, 0);
        // The worlds group names other groups, not agents, so -g worlds reaches all five. Reports
        // follow the order of these lines, and the expected texts below depend on it.
        WriteFile(m_folder.File("fleet.ini"), "# the fleet under test\n[world1]\n" +
                                                  Line("w1-a", "127.0.0.1", m_members[0]->Port()) +
                                                  Line("w1-b", "127.0.0.1", m_members[1]->Port()) +
                                                  "[world2]\n" +
                                                  Line("w2-a", "127.0.0.1", m_members[2]->Port()) +
                                                  Line("w2-dead", "127.0.0.1", m_deadPort) +
                                                  Line("w2-silent", "127.0.0.1", m_silentPort) +
                                                  "[worlds:children]\nworld1\nworld2\n");
    }
    // The fleet options come first, so args may hold further options, then the command and its
    // operands.
    ProcessResult Fleet(const std::vector<std::string>& args) {
        std::vector<std::string> all = {"--fleet", "fleet.ini"};
        all.insert(all.end(), args.begin(), args.end());
        return Manager(all, m_folder.Text());
    }

    ScratchFolder m_folder{"fleet"};
    std::unique_ptr<FleetMember> m_members[3];
    // Has to stay open for the whole test: the kernel completes connections to a listening socket
    // by itself, so the manager connects and then waits for an answer that never comes.
    FrameListener m_silent;
    std::uint16_t m_deadPort = 0;
    std::uint16_t m_silentPort = 0;
};

TEST_F(FleetManagerTest, StatusListsEveryAgentAndTheUnreachableOnesWithinTheTimeOut) {
    // The steady clock is used because a change of the system time must not alter the measured
    // span.
    const auto start = std::chrono::steady_clock::now();
    // One agent at a time: the silent one holds its turn for the time-out
    // only (the single-agent default is 15 s).
    const ProcessResult r = Fleet({"--timeout", "2", "--parallel", "1", "status"});
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The bound lies below the 15 s default, so a run that ignored --timeout for the silent agent
    // would fail here, while slow machines still have 10 s beyond the 2 s wait.
    EXPECT_LT(seconds, 12.0);
    EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
    // Position 0 pins the header and the row order. The first column is 11 wide: the longest name,
    // w2-silent, has 9 characters and two spaces follow. The match stops after the dead port,
    // leaving the system's error text open.
    EXPECT_EQ(r.out.find("AGENT      SERVICE  STATE\n"
                         "w1-a       zq_game  stopped\n"
                         "w1-b       zq_game  stopped\n"
                         "w2-a       zq_game  stopped\n"
                         "w2-dead    unreachable (cannot connect to 127.0.0.1:" +
                         std::to_string(m_deadPort)),
              0u)
        << r.out;
    // The leading newline ties the match to the start of a row.
    EXPECT_NE(r.out.find("\nw2-silent  unreachable (no answer to a ping from the agent at "
                         "127.0.0.1:" +
                         std::to_string(m_silentPort)),
              std::string::npos)
        << r.out;
    EXPECT_EQ(LastLine(r.out), "5 agents: 3 ok, 2 failed: w2-dead, w2-silent") << r.out;
}

TEST_F(FleetManagerTest, StartOnAGroupStartsTheServiceOnItsAgentsOnly) {
    const ProcessResult started = Fleet({"-g", "world1", "start", "zq_game"});
    EXPECT_EQ(started.exitCode, 0) << started.out << started.err;
    EXPECT_NE(started.out.find("w1-a: zq_game running\n"), std::string::npos) << started.out;
    EXPECT_NE(started.out.find("w1-b: zq_game running\n"), std::string::npos) << started.out;
    EXPECT_EQ(LastLine(started.out), "2 agents: 2 ok, 0 failed");
    // Read from each agent's own service database, so the manager's report is not taken at its
    // word.
    EXPECT_EQ(m_members[0]->GameServerState(), platform::kServiceRunning);
    EXPECT_EQ(m_members[1]->GameServerState(), platform::kServiceRunning);
    // w2-a belongs to world2 only, so a start that went beyond world1 would show here.
    EXPECT_EQ(m_members[2]->GameServerState(), platform::kServiceStopped);

    // The whole fleet (a group of groups): the two unreachable fail, the
    // others stop or already are stopped.
    const ProcessResult stopped = Fleet({"--timeout", "2", "-g", "worlds", "stop", "zq_game"});
    EXPECT_EQ(stopped.exitCode, 1) << stopped.out;
    // Stopping a stopped service counts as success: w1-a and w1-b stop, w2-a already is stopped,
    // which makes the 3 ok in the summary.
    EXPECT_NE(stopped.out.find("w2-a: zq_game is already stopped\n"), std::string::npos)
        << stopped.out;
    EXPECT_NE(stopped.out.find("w2-dead: failed: cannot connect to 127.0.0.1:"), std::string::npos)
        << stopped.out;
    EXPECT_EQ(LastLine(stopped.out), "5 agents: 3 ok, 2 failed: w2-dead, w2-silent");
    // The service gets time to reach the stopped state, as the manager may exit while the stop is
    // still under way.
    EXPECT_TRUE(testing::WaitUntil(
        [&] { return m_members[0]->GameServerState() == platform::kServiceStopped; }, 10000));

    // One agent by its name.
    const ProcessResult one = Fleet({"-g", "w2-a", "ping"});
    // With w2-dead and w2-silent left out of the run, the status is 0 again.
    EXPECT_EQ(one.exitCode, 0) << one.out << one.err;
    EXPECT_EQ(one.out.find("w2-a: answer from 127.0.0.1:"), 0u) << one.out;
    // The summary keeps the plural for a count of one.
    EXPECT_EQ(LastLine(one.out), "1 agents: 1 ok, 0 failed");
}

// No agent is started here: each case has to be refused from the arguments or the fleet file
// alone.
TEST(FleetCommandLineTest, UsageAndFleetFileErrorsEndWithStatusTwo) {
    ScratchFolder folder("fleet");
    WriteFile(folder.File("good.ini"), "[w]\na zqm_port=41000\n");
    // The faulty entry is on the third line, which is where the 3 in bad.ini:3 comes from.
    WriteFile(folder.File("bad.ini"), "[w]\na zqm_port=41000\nb zqm_port=x\n");
    const struct {
        std::vector<std::string> args;
        const char* error;
    } cases[] = {
        {{"--fleet", "bad.ini", "status"},
         "zqm-manager: bad.ini:3: the agent b has zqm_port=x, not a port number (1 to 65535)\n"},
        {{"--fleet", "none.ini", "status"}, "zqm-manager: cannot read the fleet file none.ini\n"},
        {{"--fleet", "good.ini", "-g", "x", "status"},
         "zqm-manager: the fleet file good.ini has no group or agent named x\n"},
        {{"--fleet", "good.ini", "--port", "41000", "status"},
         "zqm-manager: --host and --port do not go with --fleet: the fleet file says where each "
         "agent is (try zqm-manager --help)\n"},
        {{"-g", "w", "status"},
         "zqm-manager: -g and --parallel go with --fleet FILE (try zqm-manager --help)\n"},
        {{"--fleet", "good.ini", "--parallel", "0", "status"},
         "zqm-manager: --parallel 0 is not a number from 1 to 1024 (try zqm-manager --help)\n"},
        {{"--fleet", "good.ini", "watch"},
         "zqm-manager: watch does not run on a fleet (ping, status, start, stop, console, "
         "add-server, remove and update do)\n"},
        {{"--fleet", "good.ini", "start"},
         "zqm-manager: usage: zqm-manager [OPTIONS] start SERVICE (try zqm-manager --help)\n"},
    };
    for (const auto& c : cases) {
        const ProcessResult r = Manager(c.args, folder.Text());
        // The second argument labels a failure, so every case needs at least two arguments.
        EXPECT_EQ(r.exitCode, 2) << c.args[1];
        // The whole error text is compared, so a second message or a changed hint fails the case
        // too.
        EXPECT_EQ(r.err, c.error);
        EXPECT_EQ(r.out, "");
    }
}

// Two agents of one machine take their turns (they share its update
// mutex) from one file server; an agent that cannot be reached fails alone.
TEST(FleetUpdateTest, EveryAgentRunsItsUpdateFromOneFileServer) {
    ScratchFolder manager("fleet");
    WriteFile(manager.File("pack/a.txt"), "a");
    // Larger than a 16-bit frame length can express (65535), so this file has to arrive in several
    // pieces; it also sits in a subfolder, which the agents must recreate.
    WriteFile(manager.File("pack/sub/b.bin"), Content("b", 300000));
    // The iterator yields the folder sub as well as the two files, so all three get the same age.
    for (const auto& e : std::filesystem::recursive_directory_iterator(manager.File("pack")))
        SetAge(e.path().string(), 60);
    // Offers the folder pack under the share name Pack, the name that the agents' update lists ask
    // for.
    WriteFile(manager.File("shares.ini"), "Pack|pack\n");
    // Each member's destructor stops its agent and expects exit status 0, so an agent that ends
    // badly after the update also fails the test.
    FleetMember one;
    FleetMember two;
    FleetMember empty;
    ASSERT_TRUE(one.Start("127.0.0.1", "k|upd|Pack\n"));
    ASSERT_TRUE(two.Start("127.0.0.1", "k|upd|Pack\n"));
    // Without the second argument no update list is written for this agent.
    ASSERT_TRUE(empty.Start("127.0.0.1"));
    WriteFile(manager.File("fleet.ini"), "[game]\n" + Line("u1", "127.0.0.1", one.Port()) +
                                             Line("u2", "127.0.0.1", two.Port()) +
                                             Line("u3", "127.0.0.1", empty.Port()) +
                                             Line("gone", "127.0.0.1", FreePort()));
    // The manager's side at an address of this test's own, so its file
    // server at port 40901 meets no other test's.
    const std::string address = "127.3." + std::to_string(::getpid() % 250 + 1) + ".7";
    ASSERT_TRUE(WaitForNoUpdateRun());
    const ProcessResult r = Manager(
        {"--fleet", "fleet.ini", "--timeout", "10", "update", "--bind", address, "shares.ini"},
        manager.Text());
    EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
    EXPECT_NE(
        r.out.find("serving 1 shares of shares.ini at " + address + ":40901 for 1 machines\n"),
        std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("u1: update run finished in "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("u2: update run finished in "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("u3: update run finished in "), std::string::npos) << r.out;
    // u3 has nothing to fetch, and its run still counts as ok.
    EXPECT_NE(r.out.find(" (it asked for no listing: its update list is empty)\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("gone: failed: cannot connect to 127.0.0.1:"), std::string::npos) << r.out;
    // Two files for each of u1 and u2 make 4; u3 adds none.
    EXPECT_NE(r.out.find("served 4 files ("), std::string::npos) << r.out;
    EXPECT_EQ(LastLine(r.out), "4 agents: 3 ok, 1 failed: gone");
    for (const FleetMember* m : {&one, &two}) {
        EXPECT_EQ(ReadFile(m->File("upd/a.txt")), "a");
        // Compared inside EXPECT_TRUE so that a mismatch does not print 300000 bytes twice.
        EXPECT_TRUE(ReadFile(m->File("upd/sub/b.bin")) == Content("b", 300000));
    }
}

// An agent whose connection back the file server does not admit ends its
// run as if it were done: the fleet reports it failed. Here the agent is
// reached at an address of its own but connects back from 127.0.0.1; the
// file server sits at another address of this test's own.
TEST(FleetUpdateTest, ARunThatNeverReachedTheFileServerFails) {
    ScratchFolder manager("fleet");
    WriteFile(manager.File("pack/a.txt"), "a");
    WriteFile(manager.File("shares.ini"), "Pack|pack\n");
    const std::string net = "127.3." + std::to_string(::getpid() % 250 + 1);
    const std::string address = net + ".9";
    FleetMember agent;
    ASSERT_TRUE(agent.Start(address, "k|upd|Pack\n"));
    WriteFile(manager.File("fleet.ini"), "[game]\n" + Line("far", address, agent.Port()));
    ASSERT_TRUE(WaitForNoUpdateRun());
    const ProcessResult r = Manager(
        {"--fleet", "fleet.ini", "--timeout", "10", "update", "--bind", net + ".10", "shares.ini"},
        manager.Text());
    EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
    // The refusal reaches the agent either as its connection back is set up
    // (the run is not started) or just after (the run ends at once): one
    // failure either way.
    const std::string noConnection =
        " without a connection to the file server at " + net + ".10:40901";
    const bool ended =
        r.out.find("far: failed: the update run ended" + noConnection) != std::string::npos;
    const bool notStarted = r.out.find("far: failed: update run not started: the agent was left" +
                                       noConnection) != std::string::npos;
    EXPECT_TRUE(ended || notStarted) << r.out;
    EXPECT_NE(r.out.find("  a connection from 127.0.0.1 refused: not admitted here"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(LastLine(r.out), "1 agents: 0 ok, 1 failed: far");
    // The refused agent must not have been given any file.
    EXPECT_FALSE(std::filesystem::exists(agent.File("upd/a.txt")));
}

// The same refused connection back under the one-agent update: the run
// that fetched nothing is not reported finished.
TEST(FleetUpdateTest, AOneAgentRunWhoseConnectionBackWasRefusedFails) {
    ScratchFolder manager("fleet");
    WriteFile(manager.File("pack/a.txt"), "a");
    WriteFile(manager.File("shares.ini"), "Pack|pack\n");
    // The last numbers .11 and .12 are not used by the other tests, so file servers on port 40901
    // stay apart even within one process.
    const std::string net = "127.3." + std::to_string(::getpid() % 250 + 1);
    FleetMember agent;
    ASSERT_TRUE(agent.Start(net + ".11", "k|upd|Pack\n"));
    ASSERT_TRUE(WaitForNoUpdateRun());
    // Without --fleet the agent is named by --host and --port, and the report has no summary line
    // to check, so the status and the missing "finished" text decide.
    const ProcessResult r =
        Manager({"--host", net + ".11", "--port", std::to_string(agent.Port()), "--timeout", "10",
                 "update", "--bind", net + ".12", "shares.ini"},
                manager.Text());
    EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
    EXPECT_EQ(r.out.find("update run finished"), std::string::npos) << r.out;
    EXPECT_FALSE(std::filesystem::exists(agent.File("upd/a.txt")));
}

}  // namespace
}  // namespace zqm::test
