// What a connection left waiting for the dispatcher when it closed is
// dropped, not handled: a peer that closes does not hold the others back,
// and the engine's stop waits only for the handler that is running.
#include <chrono>
#include <thread>

#include "tests/net/EngineFixture.h"

namespace zqm::test {
namespace {

// Connection 0 blocks the dispatcher thread in its handler until the gate
// opens; the test then queues frames on connection 1 behind it.
class StopTest : public EngineTest {
protected:
    void StartBlocked() {
        Start();
        blocker.Connect(port);
        blocked = manager->WaitConnected(0);
        ASSERT_NE(blocked, nullptr);
        blocked->onPacket = [this](RecordingSession*, SPacket*) { gate.Wait(); };
        queued.Connect(port);
        busy = manager->WaitConnected(1);
        ASSERT_NE(busy, nullptr);
        // Each queued frame would keep the dispatcher 20 ms.
        busy->onPacket = [](RecordingSession*, SPacket*) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        };
        ASSERT_TRUE(blocker.SendFrame(0x100, "block"));
        gate.WaitEntered();
    }
    // A test that failed early leaves the dispatcher in the gate: let it
    // out before the engine stops.
    void TearDown() override {
        gate.Open();
        EngineTest::TearDown();
    }
    void QueueFrames(std::uint32_t count) {
        std::vector<char> burst;
        for (std::uint32_t i = 0; i < count; ++i) {
            const auto f = MakeFrame(0x200, "queued " + std::to_string(i));
            burst.insert(burst.end(), f.begin(), f.end());
        }
        ASSERT_TRUE(queued.SendRaw(burst));
        ASSERT_TRUE(WaitFor([&] { return busy->QueuedReceiveFrames() == count; }));
    }

    BlockingGate gate;
    Client blocker;
    Client queued;
    RecordingSession* blocked = nullptr;
    RecordingSession* busy = nullptr;
};

TEST_F(StopTest, FramesOfAConnectionThatClosedAreDroppedWhileTheOthersGoOn) {
    ASSERT_NO_FATAL_FAILURE(StartBlocked());
    ASSERT_NO_FATAL_FAILURE(QueueFrames(50));
    queued.Close();
    ASSERT_TRUE(WaitFor([&] { return busy->CloseReason() != 0; }));
    gate.Open();
    ASSERT_TRUE(manager->WaitEnded(1));
    const Ended end = manager->Ends()[0];
    EXPECT_EQ(end.reason, 4u);
    EXPECT_TRUE(end.packets.empty())
        << end.packets.size() << " frames of a closed connection handled";
    // The open connection is served as before, and at once.
    ASSERT_TRUE(blocker.SendFrame(0x100, "after"));
    ASSERT_TRUE(WaitFor([&] { return blocked->PacketCount() == 2; }, 2000));
}

TEST_F(StopTest, AStopUnderABacklogWaitsOnlyForTheRunningHandlerAndEndsEachConnectionOnce) {
    // 500 queued frames would take the dispatcher 10 s.
    ASSERT_NO_FATAL_FAILURE(StartBlocked());
    ASSERT_NO_FATAL_FAILURE(QueueFrames(500));
    std::thread stopper([this] { StopEngine(*net); });
    // The stop closes every connection first; the running handler then
    // finishes its step.
    const bool closed =
        WaitFor([&] { return busy->CloseReason() == 3 && blocked->CloseReason() == 3; });
    const auto opened = std::chrono::steady_clock::now();
    gate.Open();
    stopper.join();
    const auto took = std::chrono::steady_clock::now() - opened;
    ASSERT_TRUE(closed);
    EXPECT_LT(took, std::chrono::seconds(3));
    const auto ends = manager->Ends();
    ASSERT_EQ(ends.size(), 2u);
    for (const Ended& e : ends) EXPECT_EQ(e.reason, 3u);
    for (const Ended& e : ends)
        EXPECT_LE(e.packets.size(), 1u) << "queued frames handled during the stop";
    EXPECT_EQ(CountLog("SAgent::Disconnect: (3, "), 2);
}

}  // namespace
}  // namespace zqm::test
