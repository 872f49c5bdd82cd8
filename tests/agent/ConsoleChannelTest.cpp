// The console channel across real processes: the agent's side in this test
// process, the game server's side in a child (the C test server, built on the
// game-server library, or the zqm-console tool).
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "agent/console/SConsoleChannel.h"
#include "platform/NamedEvent.h"
#include "platform/SharedMemory.h"
#include "tests/support/ChildProcess.h"

namespace {

using zqm::ConsoleSide;
using zqm::SConsoleChannel;
using zqm::test::ChildProcess;
using Clock = std::chrono::steady_clock;

std::string Service(const char* what) {
    return std::string("con_") + std::to_string(::getpid()) + "_" + what;
}

// The record as the agent builds it for a command of L bytes: length L + 1,
// the text up to its first NUL, a NUL; L + 5 bytes are written.
std::vector<std::uint8_t> CommandRecord(const std::string& command) {
    // The length counts the closing NUL and everything after an inner NUL, so it comes from size()
    // and not from strlen: "status players" has 14 characters and gives 15.
    const std::uint32_t length = static_cast<std::uint32_t>(command.size() + 1);
    std::vector<std::uint8_t> record(command.size() + 5, 0);
    std::memcpy(record.data(), &length, 4);
    // Only the text before the first NUL is copied; the rest stays zero from the constructor. For
    // the five bytes "ab\0cd" the length field is 6, two text bytes are copied and the record is
    // 10 bytes long.
    const std::size_t text = std::strlen(command.c_str());
    std::memcpy(record.data() + 4, command.data(), text);
    return record;
}

bool Send(SConsoleChannel& channel, const std::string& command) {
    const auto record = CommandRecord(command);
    return channel.Write(0, record.data(), record.size());
}

long ElapsedMs(Clock::time_point since) {
    return static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count());
}

// The caller owns the returned child. Reading "ready" blocks until the server has its channel
// open, so a command sent after this call cannot come too early. The checks are EXPECT because
// ASSERT needs a function that returns void.
ChildProcess* StartServer(std::vector<std::string> args) {
    args.insert(args.begin(), ZQM_CONSOLE_GAME_SERVER);
    auto* child = new ChildProcess(args);
    EXPECT_TRUE(child->Started());
    EXPECT_EQ(child->ReadLine(), "ready");
    return child;
}

TEST(ConsoleChannel, AgentFirstThenToolServesAndAnswerComesBack) {
    const std::string name = Service("agent_first");
    SConsoleChannel agent;
    ASSERT_TRUE(agent.Open(name.c_str(), 2048, ConsoleSide::Agent));
    ASSERT_EQ(agent.BlockSize(), 2048u);
    for (const std::string& object :
         {SConsoleChannel::CommandReadyName(name), SConsoleChannel::CommandAnsweredName(name),
          SConsoleChannel::ServerMessageReadyName(name),
          SConsoleChannel::ServerMessageTakenName(name)}) {
        zqm::platform::NamedEvent probe;
        EXPECT_TRUE(probe.Open("Global\\" + object)) << object;
    }
    zqm::platform::SharedMemory block;
    EXPECT_TRUE(block.Open("Global\\" + name + "_SM_SShareMem"));

    ChildProcess tool({ZQM_CONSOLE_TOOL, "serve", name, "--count", "1"});
    ASSERT_EQ(tool.ReadLine(), "serving " + name);
    ASSERT_TRUE(Send(agent, "status players"));
    std::uint32_t length = 0;
    std::string answer;
    ASSERT_TRUE(agent.ReadRecord(&length, &answer));
    EXPECT_EQ(answer, name + " received: status players");
    EXPECT_EQ(length, answer.size() + 1);
    EXPECT_EQ(tool.ReadLine(), "command (length 15): status players");
    EXPECT_EQ(tool.Wait(), 0);
}

TEST(ConsoleChannel, GameServerFirstThenAgent) {
    const std::string name = Service("server_first");
    std::unique_ptr<ChildProcess> server(StartServer({"echo", name, "2"}));
    SConsoleChannel agent;
    ASSERT_TRUE(agent.Open(name.c_str(), 2048, ConsoleSide::Agent));
    for (const char* command : {"one", "two"}) {
        ASSERT_TRUE(Send(agent, command));
        std::string answer;
        agent.ReadRecord(nullptr, &answer);
        EXPECT_EQ(answer, std::string("echo:") + command);
    }
    EXPECT_EQ(server->Wait(), 0);
}

// "hi" with its NUL would be length 3. The field 7 is larger than that and 70000 is larger than
// the whole block, yet both come back unchanged and the text still ends at its NUL, so the reader
// must not use the field as a bound for copying.
TEST(ConsoleChannel, TheAnswerLengthFieldIsTakenAsWritten) {
    for (const char* field : {"7", "70000"}) {
        SCOPED_TRACE(field);
        const std::string name = Service("length");
        std::unique_ptr<ChildProcess> server(StartServer({"record", name, field, "hi"}));
        SConsoleChannel agent;
        ASSERT_TRUE(agent.Open(name.c_str(), 2048, ConsoleSide::Agent));
        ASSERT_TRUE(Send(agent, "x"));
        std::uint32_t length = 0;
        std::string answer;
        agent.ReadRecord(&length, &answer);
        EXPECT_EQ(length, std::stoul(field));
        EXPECT_EQ(answer, "hi");
        EXPECT_EQ(server->Wait(), 0);
    }
}

TEST(ConsoleChannel, NoAnswerGivesFalseAfter250MsAndWithdrawsTheRequest) {
    const std::string name = Service("no_answer");
    SConsoleChannel agent;
    ASSERT_TRUE(agent.Open(name.c_str(), 2048, ConsoleSide::Agent));
    const auto start = Clock::now();
    EXPECT_FALSE(Send(agent, "who"));
    const long elapsed = ElapsedMs(start);
    // The lower bound leaves 5 ms of tolerance below the 250 ms wait; the upper one is wide so
    // that a loaded machine does not fail the test.
    EXPECT_GE(elapsed, 245);
    EXPECT_LT(elapsed, 2000);

    // A game server that starts now does not see the withdrawn command.
    std::unique_ptr<ChildProcess> late(StartServer({"late", name, "300"}));
    EXPECT_EQ(late->ReadLine(), "none");
    EXPECT_EQ(late->Wait(), 0);
}

TEST(ConsoleChannel, ALateAnswerIsNotTakenForTheNextCommand) {
    const std::string name = Service("late_answer");
    SConsoleChannel agent;
    ASSERT_TRUE(agent.Open(name.c_str(), 2048, ConsoleSide::Agent));
    // 400 ms is longer than the agent's 250 ms wait, so the first Send has given up before the
    // server answers. Reading "answered" below makes sure the stale signal is set before the
    // second command goes out.
    std::unique_ptr<ChildProcess> slow(StartServer({"delay", name, "400"}));
    EXPECT_FALSE(Send(agent, "first"));
    EXPECT_EQ(slow->ReadLine(), "answered");  // "command answered" is set now, too late
    EXPECT_EQ(slow->Wait(), 0);
    const auto start = Clock::now();
    // A leftover signal taken for this command's answer would make Send return true at once; false
    // after the full wait shows that it was discarded.
    EXPECT_FALSE(Send(agent, "second"));  // nobody answers this one
    EXPECT_GE(ElapsedMs(start), 245);
}

TEST(ConsoleChannel, ACommandWithANulInsideArrivesUpToTheNulWithItsFullLength) {
    const std::string name = Service("nul");
    std::unique_ptr<ChildProcess> server(StartServer({"show", name}));
    SConsoleChannel agent;
    ASSERT_TRUE(agent.Open(name.c_str(), 2048, ConsoleSide::Agent));
    // The explicit size is needed: built from the literal alone, the string would end at the NUL
    // and hold only "ab".
    ASSERT_TRUE(Send(agent, std::string("ab\0cd", 5)));
    EXPECT_EQ(server->ReadLine(), "command 6 ab");
    EXPECT_EQ(server->Wait(), 0);
}

TEST(ConsoleChannel, AnAnswerFillingTheBlockIsCutByTheReaderAtTheBlockEnd) {
    const std::string name = Service("fill");
    std::unique_ptr<ChildProcess> server(StartServer({"fill", name}));
    SConsoleChannel agent;
    ASSERT_TRUE(agent.Open(name.c_str(), 2048, ConsoleSide::Agent));
    ASSERT_TRUE(Send(agent, "dump"));
    std::uint32_t length = 0;
    std::string answer;
    agent.ReadRecord(&length, &answer);
    EXPECT_EQ(length, 5000u);
    // The block has 2048 bytes, 4 of them the length field, and the server leaves no NUL, so the
    // reader has to stop after 2044 characters whatever the field says.
    EXPECT_EQ(answer, std::string(2044, 'x'));
    char cut[1024];
    // Reading does not use up the record, so the same answer can be read again, here into a small
    // buffer that keeps 1023 characters and the NUL.
    agent.ReadRecord(nullptr, cut, sizeof cut);
    EXPECT_EQ(std::string(cut), std::string(1023, 'x'));
    EXPECT_EQ(server->Wait(), 0);
}

TEST(ConsoleChannel, AnAnswerWithoutTextLeavesTheCommandRecord) {
    const std::string name = Service("ack");
    std::unique_ptr<ChildProcess> server(StartServer({"ack", name}));
    SConsoleChannel agent;
    ASSERT_TRUE(agent.Open(name.c_str(), 2048, ConsoleSide::Agent));
    ASSERT_TRUE(Send(agent, "kick all"));
    std::uint32_t length = 0;
    std::string answer;
    agent.ReadRecord(&length, &answer);
    // The command and the answer share one block, so an acknowledgement without a write leaves the
    // agent's own record there: 8 characters plus the NUL.
    EXPECT_EQ(length, 9u);
    EXPECT_EQ(answer, "kick all");
    EXPECT_EQ(server->Wait(), 0);
}

TEST(ConsoleChannel, WritesThatCannotBeCarriedFailAtOnce) {
    SConsoleChannel never;
    const char data[4] = {};
    EXPECT_FALSE(never.Write(0, data, sizeof data));  // not opened
    EXPECT_FALSE(never.ReadRecord(nullptr, nullptr, 0));

    auto padded = [](std::size_t length) {
        std::string name = Service("pad_");
        name.resize(length, 'n');
        return name;
    };
    SConsoleChannel tooLong;  // 236 + "_SM_SShareMem" = 249 characters: no block
    EXPECT_FALSE(tooLong.Open(padded(236).c_str(), 2048, ConsoleSide::Agent));
    EXPECT_FALSE(tooLong.IsMapped());
    auto start = Clock::now();
    EXPECT_FALSE(tooLong.Write(0, data, sizeof data));
    // Far below the 250 ms wait, which shows that Write refuses before it waits for an answer.
    EXPECT_LT(ElapsedMs(start), 100);

    SConsoleChannel partial;  // the block fits, the event names do not
    EXPECT_FALSE(partial.Open(padded(230).c_str(), 2048, ConsoleSide::Agent));
    // 230 + 13 = 243 characters still work for the block. Open returns false all the same, so a
    // false result does not mean that nothing was mapped.
    ASSERT_TRUE(partial.IsMapped());
    start = Clock::now();
    // The bytes are not zero, so a zero at the start of the block proves that nothing was copied
    // before the refusal.
    EXPECT_FALSE(partial.Write(0, "\x01\x02\x03\x04", 4));
    EXPECT_LT(ElapsedMs(start), 100);
    EXPECT_EQ(partial.Block()[0], 0);  // untouched

    SConsoleChannel fits;
    ASSERT_TRUE(fits.Open(Service("bounds").c_str(), 2048, ConsoleSide::Agent));
    std::vector<std::uint8_t> big(2049, 1);
    EXPECT_FALSE(fits.Write(0, big.data(), big.size()));  // past the block
    // The offset counts towards the bound: 2040 + 9 = 2049, one byte past the block.
    EXPECT_FALSE(fits.Write(2040, big.data(), 9));
    EXPECT_EQ(fits.Block()[0], 0);  // untouched
    fits.Close();
    fits.Close();  // absent handles are skipped
    EXPECT_FALSE(fits.IsMapped());
}

TEST(ConsoleChannel, GameServerSideMessagesMirrorTheRoles) {
    // The game server's own write: sets "server message ready", waits for
    // "server message taken"; nobody takes it here, so it is withdrawn.
    const std::string name = Service("server_message");
    SConsoleChannel server;
    ASSERT_TRUE(server.Open(name.c_str(), 2048, ConsoleSide::GameServer));
    // Length 6 is "hello" plus its NUL; sizeof includes the literal's own NUL, which makes a full
    // record of 10 bytes.
    const char hello[] = "\x06\0\0\0hello";
    EXPECT_FALSE(server.Write(0, hello, sizeof hello));
    zqm::platform::NamedEvent ready;
    ASSERT_TRUE(ready.Open("Global\\" + SConsoleChannel::ServerMessageReadyName(name)));
    EXPECT_EQ(ready.Wait(0), zqm::platform::WaitResult::Timeout);
}

TEST(ZqmConsoleTool, SendPrintsTheAnswerAndReportsSilence) {
    const std::string name = Service("tool_send");
    {
        std::unique_ptr<ChildProcess> server(StartServer({"echo", name, "1"}));
        ChildProcess send({ZQM_CONSOLE_TOOL, "send", name, "notice hello", "--length"});
        // "echo:notice hello" has 17 characters, and the NUL makes 18.
        EXPECT_EQ(send.ReadLine(), "18");
        EXPECT_EQ(send.ReadLine(), "echo:notice hello");
        EXPECT_EQ(send.Wait(), 0);
        EXPECT_EQ(server->Wait(), 0);
    }
    // The echo server has ended after its one command, so nobody answers under this name now.
    const auto start = Clock::now();
    ChildProcess silent({ZQM_CONSOLE_TOOL, "send", name, "anyone"});
    EXPECT_EQ(silent.Wait(), 1);
    EXPECT_GE(ElapsedMs(start), 245);
}

TEST(ZqmConsoleTool, HelpAndBadArguments) {
    ChildProcess help({ZQM_CONSOLE_TOOL, "--help"});
    EXPECT_EQ(help.ReadLine(), "Usage:");
    EXPECT_EQ(help.Wait(), 0);
    for (std::vector<std::string> args : {std::vector<std::string>{},
                                          {"serve"},
                                          {"send", "x"},
                                          {"frobnicate"},
                                          {"serve", "x", "--count", "many"},
                                          {"send", "x", std::string(1024, 'c')}}) {
        args.insert(args.begin(), ZQM_CONSOLE_TOOL);
        ChildProcess bad(args);
        EXPECT_EQ(bad.Wait(), 2) << args.size();
    }
}

}  // namespace
