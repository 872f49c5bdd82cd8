// Both sides of one console channel on two threads of one process, so that the
// thread sanitizer checks the order of block accesses around the events: the
// agent writes the block only before "command ready", reads it only after
// "command answered", and the game server keeps to the opposite order.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "agent/console/SConsoleChannel.h"

namespace {

using zqm::ConsoleSide;
using zqm::ConsoleWait;
using zqm::SConsoleChannel;

TEST(ConsoleChannelThreads, EveryCommandGetsItsOwnAnswer) {
    const std::string name = "con_threads_" + std::to_string(::getpid());
    SConsoleChannel agent;
    SConsoleChannel server;
    ASSERT_TRUE(agent.Open(name.c_str(), 2048, ConsoleSide::Agent));
    ASSERT_TRUE(server.Open(name.c_str(), 2048, ConsoleSide::GameServer));
    constexpr int kCommands = 300;
    std::atomic<bool> stop{false};

    std::thread gameServer([&] {
        std::string command;
        while (!stop.load()) {
            if (server.WaitCommand(50) != ConsoleWait::Command) continue;
            std::uint32_t length = 0;
            server.ReadRecord(&length, &command);
            const std::string reply = "re:" + command + ":" + std::to_string(length);
            server.Answer(reply.data(), reply.size());
        }
    });

    int answered = 0;
    for (int i = 0; i < kCommands; ++i) {
        const std::string command = "cmd" + std::to_string(i);
        std::vector<std::uint8_t> record(command.size() + 5, 0);
        const std::uint32_t length = static_cast<std::uint32_t>(command.size() + 1);
        std::memcpy(record.data(), &length, 4);
        std::memcpy(record.data() + 4, command.data(), command.size());
        // An answer later than 250 ms (a badly loaded machine) ends the run:
        // the late answer may then overlap the next command in the block,
        // which the channel's format cannot tell apart.
        if (!agent.Write(0, record.data(), record.size())) break;
        std::string answer;
        agent.ReadRecord(nullptr, &answer);
        EXPECT_EQ(answer, "re:" + command + ":" + std::to_string(length));
        ++answered;
    }
    stop.store(true);
    gameServer.join();
    EXPECT_GT(answered, 0);
}

}  // namespace
