// Peers that close at once, stay silent across the tick-count wrap or run
// the engine out of contexts, and an engine started a second time: every
// connection still ends exactly once, and callbacks keep to the dispatcher.
#if !defined(_WIN32)
#include <sys/resource.h>
#endif

#include <atomic>

#include "tests/net/EngineFixture.h"

namespace zqm::test {
namespace {

TEST_F(EngineTest, ConnectedRunsOnTheDispatcherBeforeTheFirstPacket) {
    Start();
    Client c(port);
    ASSERT_TRUE(c.SendFrame(0x101, "at once"));  // may arrive before Connected has run
    RecordingSession* s = manager->WaitConnected(0);
    ASSERT_NE(s, nullptr);
    ASSERT_TRUE(c.SendFrame(0x102, "later"));
    ASSERT_TRUE(WaitFor([&] { return s->PacketCount() == 2; }));
    std::thread::id packetThread;
    {
        std::lock_guard<std::mutex> g(s->packetLock);
        packetThread = s->packetThread;
    }
    std::lock_guard<std::mutex> g(manager->lock);
    ASSERT_EQ(manager->connectedOn.size(), 1u);
    EXPECT_EQ(manager->connectedOn[0].thread, packetThread);
    EXPECT_EQ(manager->connectedOn[0].packetsBefore, 0u);
}

// The injected tick count, with a hook run once at the next reading.
class HookClock final : public SClock {
public:
    std::uint32_t Now() override {
        if (m_armed.exchange(false)) m_hook();
        return 5000;
    }
    void RunOnce(std::function<void()> hook) {
        m_hook = std::move(hook);
        m_armed = true;
    }

private:
    std::function<void()> m_hook;
    std::atomic<bool> m_armed{false};
};

// The clock outlives the engine (a fixture member, stopped in TearDown).
class HookedEngineTest : public EngineTest {
protected:
    HookClock hook;
};

TEST_F(HookedEngineTest, ConnectNeverHandsOutAConnectionThatHasAlreadyEnded) {
    // Connect called on a worker (a handler of an engine without a
    // dispatcher) completes the new connection's first receive itself. The
    // peer is a listener closed while Connect registers the connection, so
    // that receive finds a reset and ends the connection inside Connect.
    settings.clock = &hook;
    settings.dispatcher = false;
    Start();
    std::uint16_t serverPort = 0;
    std::atomic<platform::SocketHandle> server{ListenOnLoopback(8, &serverPort)};
    ASSERT_NE(server.load(), platform::kInvalidSocket);
    Client c(port);
    RecordingSession* s = manager->WaitConnected(0);
    ASSERT_NE(s, nullptr);
    std::atomic<bool> done{false};
    SManagedSession* result = nullptr;
    std::size_t endedDuringConnect = 0;
    s->onPacket = [&](RecordingSession*, SPacket*) {
        // Connect's only tick-count reading comes after the connect itself.
        hook.RunOnce([&] { platform::CloseSocket(server.exchange(platform::kInvalidSocket)); });
        result = net->Connect("127.0.0.1", serverPort);
        endedDuringConnect = manager->Ends().size();
        done = true;
    };
    ASSERT_TRUE(c.SendFrame(0x100, "connect"));
    ASSERT_TRUE(WaitFor([&] { return done.load(); }));
    ASSERT_TRUE(manager->WaitEnded(1));
    if (endedDuringConnect > 0) {
        EXPECT_EQ(result, nullptr) << "a connection already handed back was returned";
    }
    EXPECT_EQ(manager->Ends()[0].reason, 4u);
    EXPECT_EQ(net->m_outbound.SessionCount(), 0u);
    EXPECT_EQ(CountLog("SAgent::Disconnect: (4, "), 1);
    if (server.load() != platform::kInvalidSocket) platform::CloseSocket(server.load());
}

TEST_F(EngineTest, IdleChecksHoldAcrossTheTickCountWrap) {
    Start();
    SAgent& agent = net->m_accepted;
    const std::uint32_t w = 0u - 400000;  // 400 s before the tick count wraps
    clock.Set(w);
    Client silent(port);
    ASSERT_NE(manager->WaitConnected(0), nullptr);
    // Attached at w, never a keep-alive: the first check, 600001 ms later on
    // the far side of the wrap, closes it.
    agent.IdleTick(w + 600001);
    ASSERT_TRUE(manager->WaitEnded(1));
    EXPECT_EQ(manager->Ends()[0].reason, 8u);

    // Last keep-alive at w, a check due at w + 300000 (before the wrap) that
    // comes late, after it: the check still runs and closes the connection.
    Client talking(port);
    RecordingSession* t = manager->WaitConnected(1);
    ASSERT_NE(t, nullptr);
    ASSERT_TRUE(talking.SendFrame(NET_KEEPALIVE, ""));
    ASSERT_TRUE(WaitFor([&] { return t->LastKeepAlive() == w; }));
    agent.m_nextIdleCheck = w + 300000;
    agent.IdleTick(w + 600001);
    ASSERT_TRUE(manager->WaitEnded(2));
    EXPECT_EQ(manager->Ends()[1].reason, 8u);
}

TEST_F(EngineTest, AConnectionEndsOnceWhenNoEventContextCanBeHad) {
    Start();
    Client c(port);
    RecordingSession* s = manager->WaitConnected(0);
    ASSERT_NE(s, nullptr);
    ASSERT_TRUE(c.SendFrame(0x100, "receiving"));  // the receive chain has its context
    ASSERT_TRUE(WaitFor([&] { return s->PacketCount() == 1; }));
    auto& contexts = SPools::Instance().ioContexts;
    contexts.SetExhausted(true);
    c.Close();  // the end has to reach the dispatcher without a pooled context
    const bool ended = manager->WaitEnded(1);
    contexts.SetExhausted(false);
    ASSERT_TRUE(ended);
    EXPECT_EQ(manager->Ends()[0].reason, 4u);
    EXPECT_EQ(CountLog("SAgent::Disconnect: (4, 0)"), 1);
    EXPECT_EQ(net->GetSessionCount(), 0);
    EXPECT_TRUE(WaitFor([&] { return manager->LiveCount() == 0; }));  // handed back
}

TEST_F(EngineTest, AHeldBackReceiveEndsWhenItsDispatchCannotBePosted) {
    Start();
    net->m_accepted.m_settings.maxHeldReceiveBytes = 8 * 32;  // eight small frames
    Client c(port);
    RecordingSession* s = manager->WaitConnected(0);
    ASSERT_NE(s, nullptr);
    ASSERT_TRUE(c.SendFrame(0x100, "receiving"));
    ASSERT_TRUE(WaitFor([&] { return s->PacketCount() == 1; }));
    auto& contexts = SPools::Instance().ioContexts;
    contexts.SetExhausted(true);
    // One receive: the cut stops at the limit and the receive is held back,
    // but the dispatch event for the frames cannot be posted.
    std::vector<char> burst;
    for (int i = 0; i < 20; ++i) {
        const std::vector<char> f = MakeFrame(0x200, "abcd");
        burst.insert(burst.end(), f.begin(), f.end());
    }
    ASSERT_TRUE(c.SendRaw(burst));
    const bool ended = manager->WaitEnded(1);
    contexts.SetExhausted(false);
    ASSERT_TRUE(ended);
    EXPECT_EQ(manager->Ends()[0].reason, 2u);
    EXPECT_EQ(CountLog("SAgent::Disconnect: (2, 0)"), 1);
}

// Storage of the packets taken from the three packet pools.
std::size_t PacketBytesInUse() {
    SPools& p = SPools::Instance();
    return (p.small.Total() - p.small.FreeCount()) * 32 +
           (p.medium.Total() - p.medium.FreeCount()) * 128 +
           (p.large.Total() - p.large.FreeCount()) * kMaxFrame;
}

TEST_F(EngineTest, TinyFramesHoldMemoryInProportionToWhatThePeerSent) {
    Start();
    const std::uint32_t limit = net->m_accepted.m_settings.maxHeldReceiveBytes;
    Client c(port);
    RecordingSession* s = manager->WaitConnected(0);
    ASSERT_NE(s, nullptr);
    BlockingGate gate;
    std::atomic<bool> first{true};
    s->onPacket = [&](RecordingSession*, SPacket*) {
        if (first.exchange(false)) gate.Wait();
    };
    // 2 KiB of frames of length 2 (no type code, delivered) while the
    // application is busy: 1024 frames held (the one in the handler counts
    // until the dispatcher is done with the run it took it in).
    std::vector<char> tiny(2048);
    for (std::size_t i = 0; i < tiny.size(); i += 2) tiny[i] = 2;
    ASSERT_TRUE(c.SendRaw(tiny));
    gate.WaitEntered();
    ASSERT_TRUE(WaitFor([&] { return s->QueuedReceiveFrames() == 1024; }));
    EXPECT_LE(PacketBytesInUse(), 20u * tiny.size());

    // A long flood: held back at the limit, the rest left to TCP.
    constexpr int kMore = 32;
    for (int i = 0; i < kMore; ++i) ASSERT_TRUE(c.SendRaw(tiny));
    ASSERT_TRUE(WaitFor([&] { return s->ReceiveParked(); }));
    EXPECT_LE(PacketBytesInUse(), limit + 4 * kMaxFrame);
    gate.Open();
    EXPECT_TRUE(WaitFor([&] { return s->PacketCount() == (kMore + 1) * tiny.size() / 2; }));
    // The handler may still be running for the last frame: the connection's
    // end comes after it, and only then do its captures go.
    c.Close();
    EXPECT_TRUE(manager->WaitEnded(1));
}

// Linux only: the descriptor limit of a process (RLIMIT_NOFILE) has no
// Windows twin that a test could lower (sockets are kernel handles without
// a per-process limit).
#if !defined(_WIN32)
TEST_F(EngineTest, AcceptFailuresForWantOfFileDescriptorsPauseAndAreCounted) {
    Start();
    const platform::SocketHandle pending = platform::CreateTcpSocket();
    ASSERT_NE(pending, platform::kInvalidSocket);
    // Every descriptor this process may open is taken, so the listener's
    // accept fails with 10024 for as long as the connection below waits.
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    rlimit low = saved;
    low.rlim_cur = static_cast<rlim_t>(pending) + 32;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
    std::vector<int> fillers;
    for (int fd; (fd = ::dup(pending)) >= 0;) fillers.push_back(fd);
    const bool connected =
        platform::Connect(pending, platform::MakeAddress(platform::LoopbackAddress(), port)) == 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    for (int fd : fillers) ::close(fd);
    ::setrlimit(RLIMIT_NOFILE, &saved);
    ASSERT_TRUE(connected);
    // Admitted once descriptors are there again (or at once, when the accept
    // was already waiting with its descriptor: then the next accepts fail).
    // The log has the error once and then, at the next accepted connection,
    // one line counting the failures not logged one by one.
    EXPECT_NE(manager->WaitConnected(0), nullptr);
    Client next(port);
    EXPECT_NE(manager->WaitConnected(1), nullptr);
    EXPECT_EQ(CountLog("SAcceptor::Run():m_ListenSocket.Accept_10024"), 2);
    EXPECT_EQ(CountLog("SAcceptor::Run():m_ListenSocket.Accept_10024 repeated "), 1);
    platform::CloseSocket(pending);
}
#endif

TEST_F(EngineTest, AnEngineStartedAgainRegistersItsAgentsOnce) {
    Start();
    StopEngine(*net);
    std::string error;
    ASSERT_TRUE(StartEngine(*net, settings, &error)) << error;
    port = net->m_acceptor.BoundPort();
    net->m_statsTimer.OnTick(clock.Now());
    EXPECT_EQ(manager->acceptedStatistics.load(), 1);  // one period closed, not two
    Client c(port);
    RecordingSession* s = manager->WaitConnected(0);
    ASSERT_NE(s, nullptr);
    ASSERT_TRUE(c.SendFrame(0x100, "again"));
    EXPECT_TRUE(WaitFor([&] { return s->PacketCount() == 1; }));
}

}  // namespace
}  // namespace zqm::test
