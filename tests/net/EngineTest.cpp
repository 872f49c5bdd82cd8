// Sessions, workers, dispatcher, listener and timers over real loopback sockets.

#include <atomic>
#include <cctype>
#include <cstring>

#include "net/dispatch/SDispatcher.h"
#include "net/framing/SIoContext.h"
#include "net/session/SWorker.h"
#include "net/session/ThreadCheck.h"
#include "net/stats/SStatistics.h"
#include "platform/Cpus.h"
#include "platform/SocketError.h"
#include "tests/net/EngineFixture.h"
#include "tests/net/SessionTestPeer.h"

namespace zqm::test {
namespace {

TEST_F(EngineTest, FramesReachTheApplicationAndRepliesReachThePeer) {
    Start();
    Client c(port);
    RecordingSession* s = manager->WaitConnected(0);
    ASSERT_NE(s, nullptr);
    s->onPacket = [](RecordingSession* self, SPacket* p) {
        self->SendData(p->Payload(), p->FrameLength() - 2u);  // echo
    };
    ASSERT_TRUE(c.SendFrame(0x501, "hello"));
    std::vector<char> reply;
    ASSERT_TRUE(c.ReadFrame(&reply));
    EXPECT_EQ(reply, MakeFrame(0x501, "hello"));
    EXPECT_TRUE(WaitFor([&] { return s->sendNotifications.load() == 1; }));

    // 2046 payload bytes make a 2048-byte frame; 2047 close with reason 12.
    std::string big(2046, 'b');
    s->SendData(big.data(), 2046);
    ASSERT_TRUE(c.ReadFrame(&reply));
    EXPECT_EQ(reply.size(), 2048u);
    EXPECT_EQ(std::string(reply.begin() + 2, reply.end()), big);
    // 2047 close with reason 12, and sending on the closed connection then
    // does nothing: checked in a handler, while the engine holds the
    // connection (it is not handed back before the handler returns).
    std::atomic<int> builtAfterClose{-1};
    s->onPacket = [&builtAfterClose](RecordingSession* self, SPacket*) {
        std::string tooBig(2047, 'x');
        self->SendData(tooBig.data(), 2047);
        auto& small = SPools::Instance().small;
        const std::size_t freeBefore = small.FreeCount();
        self->SendData("x", 1);
        builtAfterClose =
            static_cast<int>(freeBefore - small.FreeCount() + self->QueuedSendFrames());
    };
    ASSERT_TRUE(c.SendFrame(0x501, "close"));
    EXPECT_TRUE(c.WaitClosed());
    ASSERT_TRUE(manager->WaitEnded(1));
    EXPECT_EQ(manager->Ends()[0].reason, 12u);
    EXPECT_EQ(builtAfterClose.load(), 0);
}

constexpr std::uint32_t kAnyError = ~0u;

// "YYYY-MM-DD hh:mm:ss 1 1 T=hhh:mm:ss:mmm, RC=n,RCS=n, RB=n,RBS=n, SC=n,SCS=n, SB=n,SBS=n\r\r"
bool IsTrafficLine(const std::string& line) {
    const std::string shape =
        "dddd-dd-dd dd:dd:dd 1 1 T=ddd:dd:dd:ddd, RC=*,RCS=*, RB=*,RBS=*, "
        "SC=*,SCS=*, SB=*,SBS=*\r\r";
    std::size_t at = 0;
    for (char want : shape) {
        if (want == 'd') {
            if (at >= line.size() || !std::isdigit(static_cast<unsigned char>(line[at])))
                return false;
            ++at;
        } else if (want == '*') {
            const std::size_t from = at;
            while (at < line.size() && std::isdigit(static_cast<unsigned char>(line[at]))) ++at;
            if (at == from) return false;
        } else {
            if (at >= line.size() || line[at] != want) return false;
            ++at;
        }
    }
    return at == line.size();
}

struct ReasonCase {
    const char* name;
    std::function<void(Client&, RecordingSession*)> provoke;
    std::uint32_t reason;
    std::uint32_t error;
};

TEST_F(EngineTest, CloseReasonsAndOneDisconnectLinePerConnection) {
    const std::vector<ReasonCase> cases = {
        // A local close records error 1236 when the receive was outstanding
        // (it completes with that error), or 0 when it had not been posted yet.
        {"NET_CLOSE frame", [](Client& c, RecordingSession*) { c.SendFrame(NET_CLOSE, ""); }, 1, 0},
        {"application closes all", [this](Client&, RecordingSession*) { net->CloseAllSessions(); },
         3, kAnyError},
        {"peer closes gracefully", [](Client& c, RecordingSession*) { c.Close(); }, 4, 0},
        {"peer resets", [](Client& c, RecordingSession*) { c.Reset(); }, 4, 10054},
        {"length prefix 1",
         [](Client& c, RecordingSession*) {
             c.SendRaw({1, 0, 0, 0});
         },
         13, 0},
        {"length prefix 2049",
         [](Client& c, RecordingSession*) {
             c.SendRaw({1, 8, 0, 0});
         },
         13, 0},
        {"application close", [](Client&, RecordingSession* s) { s->CloseSocket(9, 0); }, 9,
         kAnyError},
        {"payload too long", [](Client&, RecordingSession* s) { s->SendData("", 3000); }, 12,
         kAnyError},
    };
    Start();
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        Client c(port);
        RecordingSession* s = manager->WaitConnected(i);
        ASSERT_NE(s, nullptr);
        cases[i].provoke(c, s);
        ASSERT_TRUE(manager->WaitEnded(i + 1));
        EXPECT_EQ(manager->Ends()[i].reason, cases[i].reason);
        if (cases[i].error != kAnyError) {
            EXPECT_EQ(manager->Ends()[i].error, cases[i].error);
        }
    }
    const auto lines = LogLines();
    std::vector<std::string> disconnects;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].find("SAgent::Disconnect: (") == std::string::npos) continue;
        disconnects.push_back(lines[i]);
        ASSERT_LT(i + 1, lines.size());
        EXPECT_TRUE(IsTrafficLine(lines[i + 1])) << lines[i + 1];
    }
    ASSERT_EQ(disconnects.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const std::string expected = "1 1 SAgent::Disconnect: (" + std::to_string(cases[i].reason) +
                                     ", " + std::to_string(manager->Ends()[i].error) + ")\r\r";
        EXPECT_NE(disconnects[i].find(expected), std::string::npos) << disconnects[i];
    }
}

TEST_F(EngineTest, NetCloseAndKeepAliveAreConsumedByTheEngine) {
    Start();
    Client c(port);
    RecordingSession* s = manager->WaitConnected(0);
    ASSERT_NE(s, nullptr);
    c.SendFrame(NET_KEEPALIVE, "");
    c.SendFrame(0x101, "a");
    c.SendRaw({2, 0});  // a frame of length 2: no type code, still delivered
    // Handled before the close: what a closed connection left queued is
    // dropped.
    ASSERT_TRUE(WaitFor([&] { return s->PacketCount() == 2; }));
    c.SendFrame(NET_CLOSE, "");
    ASSERT_TRUE(manager->WaitEnded(1));
    const Ended e = manager->Ends()[0];
    EXPECT_EQ(e.reason, 1u);
    ASSERT_EQ(e.packets.size(), 2u);
    EXPECT_EQ(e.packets[0], MakeFrame(0x101, "a"));
    EXPECT_EQ(e.packets[1], (std::vector<char>{2, 0}));
}

// Posts a send completion straight to the worker port, as a socket send
// that carried fewer bytes than its batch would complete.
void PostFakeSend(SAgentNetwork& net, SSession* s, std::uint32_t bytes) {
    SSendContext* batch = TakeSendContext();
    batch->Add(BuildPacket("abcdefgh", 8));
    SSessionTestPeer::CountSendStarted(*s);
    ASSERT_TRUE(s->TryAcquireHold());
    net.m_worker.m_iocp.Post(bytes, reinterpret_cast<std::uintptr_t>(s), &batch->overlapped);
}

TEST_F(EngineTest, ShortAndEmptySendCompletionsCloseAndTheFirstReasonWins) {
    Start();
    Client c1(port);
    RecordingSession* s1 = manager->WaitConnected(0);
    ASSERT_NE(s1, nullptr);
    PostFakeSend(*net, s1, 3);
    ASSERT_TRUE(manager->WaitEnded(1));
    EXPECT_EQ(manager->Ends()[0].reason, 6u);
    EXPECT_EQ(CountLog("1 1 SWorker::IOSend():Send not completed_0 pt=("), 1);

    // A send completing with 0 bytes (reason 9), then the receive failing
    // because of that close: the line shows 9.
    Client c2(port);
    RecordingSession* s2 = manager->WaitConnected(1);
    ASSERT_NE(s2, nullptr);
    PostFakeSend(*net, s2, 0);
    ASSERT_TRUE(manager->WaitEnded(2));
    EXPECT_EQ(manager->Ends()[1].reason, 9u);
    // 1236 when the receive was outstanding at the close, 0 when not yet posted.
    const std::uint32_t error = manager->Ends()[1].error;
    EXPECT_TRUE(error == 1236u || error == 0u) << error;
    EXPECT_EQ(CountLog("1 1 SWorker::Run(): IO_SEND_COMPLETED IOSize=0"), 1);
    EXPECT_EQ(CountLog("SAgent::Disconnect: (9, " + std::to_string(error) + ")"), 1);
}

TEST_F(EngineTest, QueueBeyondTheMaximumClosesWithReason15) {
    Start();
    Client c(port);
    RecordingSession* s = manager->WaitConnected(0);
    ASSERT_NE(s, nullptr);
    net->m_accepted.m_settings.maxPendingSends = 0;  // every frame waits in the queue
    net->m_accepted.m_settings.maxQueuedBytes = 10000;
    std::string payload(2046, 'q');
    for (int i = 0; i < 4; ++i) s->SendData(payload.data(), 2046);
    EXPECT_TRUE(s->IsOpen());
    EXPECT_EQ(s->QueuedSendBytes(), 4u * 2048);
    s->SendData(payload.data(), 2046);
    ASSERT_TRUE(manager->WaitEnded(1));
    EXPECT_EQ(manager->Ends()[0].reason, 15u);
}

// The bound counts the storage the queued packets take, on the engine's
// send path and on the queue-then-flush path the transfer sides use alike:
// small answers cannot pile up far beyond it by being small.
TEST_F(EngineTest, TheSendQueueBoundCountsPacketStorageOnEitherPath) {
    struct Case {
        bool queue;  // SSession::QueueFrame instead of SendData
        std::uint32_t payload;
        std::uint32_t capacity;
    };
    const Case cases[] = {{false, 2, 32}, {false, 100, 128}, {false, 2046, 2048},
                          {true, 2, 32},  {true, 100, 128},  {true, 2046, 2048}};
    Start();
    net->m_accepted.m_settings.maxPendingSends = 0;  // every frame waits in the queue
    net->m_accepted.m_settings.maxQueuedBytes = 10000;
    std::size_t index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << (c.queue ? "QueueFrame " : "SendData ") << c.payload);
        Client client(port);
        RecordingSession* s = manager->WaitConnected(index);
        ASSERT_NE(s, nullptr);
        const std::string payload(c.payload, 'q');
        auto send = [&] {
            if (c.queue) {
                s->QueueFrame(BuildPacket(payload.data(), c.payload), true);
            } else {
                s->SendData(payload.data(), c.payload);
            }
        };
        const std::uint32_t fit = 10000 / c.capacity;
        for (std::uint32_t i = 0; i < fit; ++i) send();
        EXPECT_TRUE(s->IsOpen());
        EXPECT_EQ(s->HeldSendBytes(), fit * c.capacity);
        EXPECT_EQ(s->QueuedSendBytes(), fit * (c.payload + 2));
        send();
        ASSERT_TRUE(manager->WaitEnded(index + 1));
        EXPECT_EQ(manager->Ends()[index].reason, 15u);
        ++index;
    }
}

// Frames queued without a start wait; the next start (or flush) sends them
// and the new one, in order, as far as the sends in flight allow.
TEST_F(EngineTest, QueuedFramesLeaveInOrderOnTheNextFlush) {
    Start();
    Client client(port);
    RecordingSession* s = manager->WaitConnected(0);
    ASSERT_NE(s, nullptr);
    for (std::uint16_t i = 0; i < 3; ++i) s->QueueFrame(BuildPacket(&i, 2), false);
    EXPECT_EQ(s->QueuedSendBytes(), 12u);
    const std::uint16_t last = 3;
    s->QueueFrame(BuildPacket(&last, 2), true);
    for (std::uint16_t i = 0; i < 4; ++i) {
        std::vector<char> frame;
        ASSERT_TRUE(client.ReadFrame(&frame));
        EXPECT_EQ(frame, MakeFrame(i, ""));
    }
    // A closed connection takes nothing more (the packet goes back to its pool).
    s->CloseSocket(kCloseAll, 0);
    s->QueueFrame(BuildPacket(&last, 2), true);
    EXPECT_EQ(s->QueuedSendBytes(), 0u);
    ASSERT_TRUE(manager->WaitEnded(1));
}

// While another connection's event waits, the dispatcher hands its sends
// over to the workers. More replies than may be in flight at once: the
// first four are handed over, the rest wait in the send queue and start
// from the completions on the workers, behind the handed ones still
// waiting. Then a connection closed with sends handed over still ends once.
TEST_F(EngineTest, ABusyDispatcherHandsItsSendsToTheWorkersInOrder) {
    constexpr std::uint32_t kReplies = 600;
    Start();
    Client a(port);
    RecordingSession* sa = manager->WaitConnected(0);
    Client b(port);
    RecordingSession* sb = manager->WaitConnected(1);
    ASSERT_NE(sa, nullptr);
    ASSERT_NE(sb, nullptr);
    std::atomic<bool> entered{false};
    std::atomic<bool> busy{false};
    std::atomic<bool> closeAfter{false};
    sa->onPacket = [&](RecordingSession* self, SPacket*) {
        entered = true;
        busy = WaitFor([] { return SDispatcher::CallerHasMoreWaiting(); });
        for (std::uint32_t i = 0; i < kReplies; ++i) self->SendData(&i, 4);
        if (closeAfter) self->CloseSocket(kCloseAll, 0);
    };
    sb->onPacket = [](RecordingSession* self, SPacket* p) {
        self->SendData(p->Payload(), p->FrameLength() - 2u);
    };
    // A's frame first; B's once A's handler runs, so that it waits behind.
    auto aWhileBWaits = [&] {
        entered = false;
        busy = false;
        if (!a.SendFrame(0x300, "a") || !WaitFor([&] { return entered.load(); })) return false;
        return b.SendFrame(0x301, "b");
    };
    ASSERT_TRUE(aWhileBWaits());
    std::vector<char> frame;
    for (std::uint32_t i = 0; i < kReplies; ++i) {
        ASSERT_TRUE(a.ReadFrame(&frame)) << "reply " << i;
        std::uint32_t seq = ~0u;
        ASSERT_EQ(frame.size(), 6u);
        std::memcpy(&seq, frame.data() + 2, 4);
        ASSERT_EQ(seq, i);
    }
    EXPECT_TRUE(busy.load());
    ASSERT_TRUE(b.ReadFrame(&frame));
    EXPECT_EQ(frame, MakeFrame(0x301, "b"));
    EXPECT_TRUE(WaitFor([&] { return sa->SendsInFlight() == 0; }));

    closeAfter = true;
    ASSERT_TRUE(aWhileBWaits());
    EXPECT_TRUE(a.WaitClosed());
    ASSERT_TRUE(manager->WaitEnded(1));
    EXPECT_TRUE(busy.load());
    EXPECT_EQ(manager->Ends()[0].reason, static_cast<std::uint32_t>(kCloseAll));
    EXPECT_TRUE(WaitFor([&] { return CountLog("SAgent::Disconnect: (3, ") == 1; }));
}

// The frames one handler sends on its own connection leave together when it
// returns, in one send (one segment with TCP_NODELAY), in their order; a
// frame for another connection leaves at once.
TEST_F(EngineTest, TheFramesOfOneHandlerLeaveTogetherInOneSend) {
    Start();
    Client c(port);
    Client other(port);
    RecordingSession* s = manager->WaitConnected(0);
    RecordingSession* o = manager->WaitConnected(1);
    ASSERT_NE(s, nullptr);
    ASSERT_NE(o, nullptr);
    std::atomic<int> notificationsSeen{-1};
    std::atomic<bool> otherLeftAtOnce{false};
    s->onPacket = [&](RecordingSession* self, SPacket* p) {
        if (p->TypeCode() == 0x502) {
            notificationsSeen = self->sendNotifications.load();
            self->SendData("\x02\x06", 2);
            return;
        }
        for (const char* text : {"\x01\x06"
                                 "a",
                                 "\x01\x06"
                                 "b",
                                 "\x01\x06"
                                 "c"})
            self->SendData(text, 3);
        o->SendData("\x03\x06", 2);
        otherLeftAtOnce = o->SendsInFlight() > 0 || o->FramesSent() > 0;
    };
    ASSERT_TRUE(c.SendFrame(0x501, ""));
    std::vector<char> frame;
    for (const char* text : {"a", "b", "c"}) {
        ASSERT_TRUE(c.ReadFrame(&frame));
        EXPECT_EQ(frame, MakeFrame(0x601, text));
    }
    ASSERT_TRUE(other.ReadFrame(&frame));
    EXPECT_EQ(frame, MakeFrame(0x603, ""));
    EXPECT_TRUE(otherLeftAtOnce.load());
    // The send completions of the answer are told before the next frame is
    // handled: one send, one completion.
    ASSERT_TRUE(c.SendFrame(0x502, ""));
    ASSERT_TRUE(c.ReadFrame(&frame));
    EXPECT_EQ(frame, MakeFrame(0x602, ""));
    EXPECT_EQ(notificationsSeen.load(), 1);
}

// The engine decides its spin from the processors it may run on, unless a
// setting forces one: on one processor nothing spins, on two only the
// dispatcher, on four or more the workers as well.
TEST_F(EngineTest, TheSpinFitsTheProcessorsTheEngineMayRunOn) {
    struct Case {
        int cpus;
        std::uint32_t setting;
        std::uint32_t workers;
        std::uint32_t dispatcher;
    };
    const Case cases[] = {{1, kSpinWaitByMachine, 0, 0},
                          {2, kSpinWaitByMachine, 0, kMachineSpinWaitMicros},
                          {3, kSpinWaitByMachine, 0, kMachineSpinWaitMicros},
                          {4, kSpinWaitByMachine, kMachineSpinWaitMicros, kMachineSpinWaitMicros},
                          {1, 500, 500, 500},
                          {4, 0, 0, 0}};
    const int available = platform::UsableCpuCount();
    for (const Case& c : cases) {
        if (c.cpus > available) {
            std::printf("skipped: %d processors, %d available\n", c.cpus, available);
            continue;
        }
        SCOPED_TRACE(::testing::Message() << c.cpus << " processors, setting " << c.setting);
        // The processor set is narrowed for this thread alone; the engine's
        // threads, started from it, inherit it.
        std::thread([&] {
            std::string error;
            ASSERT_TRUE(platform::KeepFirstCpus(c.cpus, &error)) << error;
            ASSERT_EQ(platform::UsableCpuCount(), c.cpus);
            settings.spinWaitMicros = c.setting;
            Start();
            ASSERT_NE(net, nullptr);
#ifdef _WIN32
            // The system's port schedules its threads itself: nothing spins.
            EXPECT_EQ(net->m_worker.m_iocp.SpinWait(), 0u);
            EXPECT_EQ(net->m_dispatcher.m_iocp.SpinWait(), 0u);
#else
            EXPECT_EQ(net->m_worker.m_iocp.SpinWait(), c.workers);
            EXPECT_EQ(net->m_dispatcher.m_iocp.SpinWait(), c.dispatcher);
#endif
            StopEngine(*net);
            net.reset();
        }).join();
    }
}

TEST_F(EngineTest, CoalescedSendsWaitForTheFlushOrTheThreshold) {
    settings.coalesceSends = true;
    Start();
    Client c(port);
    RecordingSession* s = manager->WaitConnected(0);
    ASSERT_NE(s, nullptr);
    s->SendData("abc", 3);
    std::vector<char> f;
    EXPECT_FALSE(c.ReadFrame(&f, 100));  // held back below 1460 bytes
    net->m_accepted.FlushAll();          // what the 200 ms flush timer does
    ASSERT_TRUE(c.ReadFrame(&f));
    EXPECT_EQ(f.size(), 5u);
    std::string chunk(700, 'c');
    s->SendData(chunk.data(), 700);
    s->SendData(chunk.data(), 700);
    EXPECT_FALSE(c.ReadFrame(&f, 100));
    s->SendData("z", 1);  // 1404 + 3 = 1407 < 1460: still held
    EXPECT_FALSE(c.ReadFrame(&f, 100));
    s->SendData(chunk.data(), 100);  // passes 1460: all four leave together
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(c.ReadFrame(&f)) << i;
    EXPECT_EQ(f.size(), 102u);
}

TEST_F(EngineTest, PacketsWaitingForTheDispatcherCoalesceIntoOneEvent) {
    for (bool coalesce : {true, false}) {
        SCOPED_TRACE(coalesce ? "coalescing" : "no coalescing");
        settings.coalesceDispatch = coalesce;
        Start();
        Client blocker(port);
        RecordingSession* b = manager->WaitConnected(0);
        ASSERT_NE(b, nullptr);
        BlockingGate gate;
        b->onPacket = [&gate](RecordingSession*, SPacket*) { gate.Wait(); };
        Client c(port);
        RecordingSession* s = manager->WaitConnected(1);
        ASSERT_NE(s, nullptr);
        blocker.SendFrame(0x100, "block");
        gate.WaitEntered();  // the dispatcher thread is busy now
        auto& contexts = SPools::Instance().ioContexts;
        c.SendFrame(0x200, "one");
        ASSERT_TRUE(WaitFor([&] { return s->QueuedReceiveFrames() == 1; }));
        const std::size_t freeBefore = contexts.FreeCount();  // one event is waiting
        c.SendFrame(0x200, "two");
        c.SendFrame(0x200, "three");
        ASSERT_TRUE(WaitFor([&] { return s->QueuedReceiveFrames() == 3; }));
        EXPECT_EQ(freeBefore - contexts.FreeCount(), coalesce ? 0u : 2u);
        if (coalesce) {
            EXPECT_EQ(s->PendingDispatch(), 3);
        }
        gate.Open();
        ASSERT_TRUE(WaitFor([&] { return s->PacketCount() == 3; }));
        ASSERT_TRUE(WaitFor([&] { return contexts.FreeCount() == freeBefore + 1; }));
        const auto got = s->Packets();
        ASSERT_EQ(got.size(), 3u);
        EXPECT_EQ(got[0], MakeFrame(0x200, "one"));
        EXPECT_EQ(got[1], MakeFrame(0x200, "two"));
        EXPECT_EQ(got[2], MakeFrame(0x200, "three"));
        StopEngine(*net);
        net.reset();
    }
}

// Frames of 8 bytes carrying a sequence number, sent in one burst.
std::vector<char> NumberedFrames(std::uint32_t count) {
    std::vector<char> out;
    for (std::uint32_t i = 0; i < count; ++i) {
        char seq[4];
        std::memcpy(seq, &i, 4);
        const std::vector<char> f = MakeFrame(0x300, std::string(seq, 4));
        out.insert(out.end(), f.begin(), f.end());
    }
    return out;
}

bool InSequence(const std::vector<std::vector<char>>& packets, std::size_t from,
                std::uint32_t count) {
    if (packets.size() != from + count) return false;
    for (std::uint32_t i = 0; i < count; ++i) {
        std::uint32_t seq;
        std::memcpy(&seq, packets[from + i].data() + 4, 4);
        if (packets[from + i].size() != 8 || seq != i) return false;
    }
    return true;
}

TEST_F(EngineTest, AFullReceiveQueueHoldsTheNextReceiveBackUntilTheApplicationCatchesUp) {
    // 256 frames fit one 2048-byte receive: a burst of 5000 would fill the
    // queue without limit while the application is busy. Held back here at
    // 256 frames' storage (8-byte frames are held in 32-byte packets).
    constexpr std::uint32_t kFrames = 5000;
    constexpr std::uint32_t kLimit = 256 * 32;
    Start();
    net->m_accepted.m_settings.maxHeldReceiveBytes = kLimit;
    Client c(port);
    RecordingSession* s = manager->WaitConnected(0);
    ASSERT_NE(s, nullptr);
    // The first frame of each burst holds the dispatcher at a gate.
    BlockingGate gates[2];
    std::atomic<int> burst{0};
    std::atomic<bool> first{true};
    s->onPacket = [&](RecordingSession*, SPacket*) {
        if (first.exchange(false)) gates[burst.load()].Wait();
    };
    ASSERT_TRUE(c.SendRaw(NumberedFrames(kFrames)));
    gates[0].WaitEntered();
    ASSERT_TRUE(WaitFor([&] { return s->ReceiveParked(); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // nothing more is read
    // The cut stops at the limit; the frame that ended a receive may have
    // been handed over in its 2048-byte buffer, and one is in OnPacket.
    EXPECT_LE(s->QueuedReceiveBytes(), kLimit + kMaxFrame);
    EXPECT_GE(s->QueuedReceiveBytes(), kLimit - kMaxFrame);
    gates[0].Open();
    ASSERT_TRUE(WaitFor([&] { return s->PacketCount() == kFrames; }));
    EXPECT_TRUE(InSequence(s->Packets(), 0, kFrames));
    EXPECT_TRUE(WaitFor([&] { return !s->ReceiveParked(); }));

    // A connection closed while its receive is held back still ends once.
    burst = 1;
    first = true;
    s->ClearPackets();
    ASSERT_TRUE(c.SendRaw(NumberedFrames(kFrames)));
    gates[1].WaitEntered();
    ASSERT_TRUE(WaitFor([&] { return s->ReceiveParked(); }));
    s->CloseSocket(9, 0);
    gates[1].Open();
    ASSERT_TRUE(manager->WaitEnded(1));
    EXPECT_EQ(manager->Ends()[0].reason, 9u);
    EXPECT_EQ(CountLog("SAgent::Disconnect: (9, "), 1);
}

// Frames of every length the protocol allows, each byte telling its frame
// and place, about 200 KiB of them: sent in one burst, most of them are
// read ahead and cut where they lie, a frame now and then straddling the
// end of what one read brought.
std::vector<std::vector<char>> FramesOfEveryLength() {
    const std::uint16_t pick[] = {2, 3, 4, 64, 127, 128, 129, 1000, 1024, 2047, 2048};
    std::vector<std::vector<char>> frames;
    std::uint32_t lcg = 7;
    for (std::uint32_t i = 0; i < 400; ++i) {
        lcg = lcg * 1103515245u + 12345u;
        const std::uint16_t length =
            i % 2 == 0 ? pick[(i / 2) % 11] : static_cast<std::uint16_t>(2 + (lcg >> 8) % 2047);
        std::vector<char> f(length);
        std::memcpy(f.data(), &length, 2);
        for (std::uint16_t j = 2; j < length; ++j) f[j] = static_cast<char>(i * 31 + j);
        frames.push_back(std::move(f));
    }
    return frames;
}

TEST_F(EngineTest, ABurstOfFramesOfEveryLengthArrivesWholeAndInOrder) {
    const std::vector<std::vector<char>> frames = FramesOfEveryLength();
    std::vector<char> burst;
    for (const auto& f : frames) burst.insert(burst.end(), f.begin(), f.end());
    for (const bool dispatcher : {true, false}) {
        SCOPED_TRACE(dispatcher ? "dispatcher" : "no dispatcher");
        settings.dispatcher = dispatcher;
        Start();
        {
            Client c(port);
            RecordingSession* s = manager->WaitConnected(0);
            ASSERT_NE(s, nullptr);
            ASSERT_TRUE(c.SendRaw(burst));
            ASSERT_TRUE(WaitFor([&] { return s->PacketCount() >= frames.size(); }));
            const auto got = s->Packets();
            ASSERT_EQ(got.size(), frames.size());
            for (std::size_t i = 0; i < frames.size(); ++i) ASSERT_EQ(got[i], frames[i]) << i;

            // A bad length deep in a burst closes the connection with reason
            // 13. The frames before it reach the application in order; those
            // still waiting for the dispatcher at the close are dropped, so
            // with a dispatcher only a first part of them may arrive.
            s->ClearPackets();
            std::vector<char> bad(burst.begin(), burst.begin() + 150000);
            std::size_t whole = 0;
            std::size_t at = 0;
            while (at + frames[whole].size() <= bad.size()) at += frames[whole++].size();
            bad.resize(at);
            bad.insert(bad.end(), {1, 0, 9, 9});
            bad.insert(bad.end(), burst.begin(), burst.begin() + 20000);
            c.SendRaw(bad);  // the bytes after the bad length may meet the close
            ASSERT_TRUE(manager->WaitEnded(1));
            EXPECT_EQ(manager->Ends()[0].reason, 13u);
            const auto before = manager->Ends()[0].packets;
            if (dispatcher) {
                ASSERT_LE(before.size(), whole);
            } else {
                ASSERT_EQ(before.size(), whole);
            }
            for (std::size_t i = 0; i < before.size(); ++i) ASSERT_EQ(before[i], frames[i]) << i;
        }
        StopEngine(*net);
        net.reset();
    }
}

TEST_F(EngineTest, BusyConnectionsShareOneBoundOnTheFramesTheyHoldBack) {
    // Each connection alone could hold its 5000 frames (160,000 bytes of
    // 32-byte packets, under its own bound); together they may hold 300,
    // and each at least 20 whatever the others hold.
    constexpr std::uint32_t kFrames = 5000;
    constexpr std::uint32_t kShared = 300;
    constexpr std::uint32_t kGuaranteed = 20;
    Start();
    SAgentSettings& limits = net->m_accepted.m_settings;
    limits.sharedHeldReceiveFrames = kShared;
    limits.guaranteedHeldReceiveFrames = kGuaranteed;
    std::vector<std::unique_ptr<Client>> clients;
    std::vector<RecordingSession*> sessions;
    for (std::size_t i = 0; i < 4; ++i) {
        clients.push_back(std::make_unique<Client>(port));
        sessions.push_back(manager->WaitConnected(i));
        ASSERT_NE(sessions.back(), nullptr);
    }
    BlockingGate gate;
    std::atomic<bool> first{true};
    sessions[0]->onPacket = [&](RecordingSession*, SPacket*) {
        if (first.exchange(false)) gate.Wait();
    };
    ASSERT_TRUE(clients[0]->SendRaw(NumberedFrames(kFrames)));
    gate.WaitEntered();
    auto parked = [&](std::size_t i) {
        return WaitFor([&] { return sessions[i]->ReceiveParked(); });
    };
    for (std::size_t i = 1; i < 3; ++i) ASSERT_TRUE(clients[i]->SendRaw(NumberedFrames(kFrames)));
    for (std::size_t i = 0; i < 3; ++i) ASSERT_TRUE(parked(i)) << i;
    std::uint32_t held = 0;
    for (std::size_t i = 0; i < 3; ++i) held += sessions[i]->QueuedReceiveFrames();
    EXPECT_EQ(net->m_accepted.m_heldFrames.load(), held);
    // Two workers may each take what was left at once; a cut stops one frame
    // past its room at most.
    EXPECT_GE(held, kShared);
    EXPECT_LE(held, 2 * kShared + 3 * (kGuaranteed + 1));

    // A connection that starts sending once the bound is used up still gets
    // its guaranteed share through (and is then held back).
    ASSERT_TRUE(clients[3]->SendRaw(NumberedFrames(kFrames)));
    ASSERT_TRUE(parked(3));
    EXPECT_EQ(sessions[3]->QueuedReceiveFrames(), kGuaranteed);

    gate.Open();
    for (std::size_t i = 0; i < 4; ++i) {
        ASSERT_TRUE(WaitFor([&] { return sessions[i]->PacketCount() == kFrames; })) << i;
        EXPECT_TRUE(InSequence(sessions[i]->Packets(), 0, kFrames)) << i;
    }
    EXPECT_TRUE(WaitFor([&] { return net->m_accepted.m_heldFrames.load() == 0; }));
    for (auto& c : clients) c->Close();
    EXPECT_TRUE(manager->WaitEnded(4));
}

TEST_F(EngineTest, WithoutADispatcherCallbacksRunOnTheWorkersOfTheirConnection) {
    settings.dispatcher = false;
    Start();
    Client blocker(port);
    RecordingSession* b = manager->WaitConnected(0);
    ASSERT_NE(b, nullptr);
    BlockingGate gate;
    b->onPacket = [&gate](RecordingSession*, SPacket*) { gate.Wait(); };
    Client c(port);
    RecordingSession* s = manager->WaitConnected(1);
    ASSERT_NE(s, nullptr);
    s->onPacket = [](RecordingSession* self, SPacket* p) {
        self->SendData(p->Payload(), p->FrameLength() - 2u);
    };
    blocker.SendFrame(0x100, "block");
    gate.WaitEntered();  // one worker is held by the first connection
    // The other connection is served meanwhile, frames in order.
    ASSERT_TRUE(c.SendRaw(NumberedFrames(300)));
    std::vector<char> reply;
    for (std::uint32_t i = 0; i < 300; ++i) {
        ASSERT_TRUE(c.ReadFrame(&reply)) << i;
        std::uint32_t seq;
        std::memcpy(&seq, reply.data() + 4, 4);
        ASSERT_EQ(seq, i);
    }
    EXPECT_TRUE(InSequence(s->Packets(), 0, 300));
    gate.Open();
    c.Close();
    ASSERT_TRUE(manager->WaitEnded(1));
    EXPECT_EQ(manager->Ends()[0].reason, 4u);
}

TEST_F(EngineTest, IdleAndKeepAliveChecksWithAnInjectedClock) {
    Start();
    SAgent& agent = net->m_accepted;
    agent.m_settings.checkKeepAliveTiming = true;
    agent.m_settings.keepAliveTolerance = 100000;  // keep-alives closer than 200000 ms are early
    Client silent(port);
    ASSERT_NE(manager->WaitConnected(0), nullptr);
    Client early(port);
    RecordingSession* e = manager->WaitConnected(1);
    Client late(port);
    RecordingSession* l = manager->WaitConnected(2);
    Client good(port);
    RecordingSession* g = manager->WaitConnected(3);
    ASSERT_NE(g, nullptr);

    // The first idle tick (at the connect time) closes nobody and sends keep-alives.
    agent.IdleTick(clock.Now());
    std::vector<char> f;
    ASSERT_TRUE(good.ReadFrame(&f));
    EXPECT_EQ(f, (std::vector<char>{4, 0, 3, 0}));

    early.SendFrame(NET_KEEPALIVE, "");
    late.SendFrame(NET_KEEPALIVE, "");
    good.SendFrame(NET_KEEPALIVE, "");
    ASSERT_TRUE(WaitFor([&] {
        return e->LastKeepAlive() != 0 && l->LastKeepAlive() != 0 && g->LastKeepAlive() != 0;
    }));
    early.SendFrame(NET_KEEPALIVE, "");  // at once: too early
    ASSERT_TRUE(manager->WaitEnded(1));
    EXPECT_EQ(manager->Ends()[0].reason, 10u);

    clock.Advance(300000);
    good.SendFrame(NET_KEEPALIVE, "");
    ASSERT_TRUE(WaitFor([&] { return g->LastKeepAlive() == clock.Now(); }));
    clock.Advance(300001);
    late.SendFrame(NET_KEEPALIVE, "");  // 600001 ms after its previous one: too late
    ASSERT_TRUE(manager->WaitEnded(2));
    EXPECT_EQ(manager->Ends()[1].reason, 8u);

    // 600001 ms after connecting, the idle tick closes the one that never
    // sent a keep-alive, but not the one that sent one 300001 ms ago.
    agent.IdleTick(clock.Now());
    ASSERT_TRUE(manager->WaitEnded(3));
    EXPECT_EQ(manager->Ends()[2].reason, 8u);
    EXPECT_TRUE(silent.WaitClosed());
    EXPECT_TRUE(g->IsOpen());
    // Before the next check is due nothing happens.
    clock.Advance(400000);
    agent.IdleTick(clock.Now() - 200000);
    EXPECT_TRUE(g->IsOpen());
}

TEST_F(EngineTest, PerAddressLimitAndSessionLimit) {
    settings.perAddressLimit = 2;
    Start();
    Client a(port);
    Client b(port);
    ASSERT_NE(manager->WaitConnected(1), nullptr);
    Client refused(port);
    EXPECT_TRUE(refused.WaitClosed());
    EXPECT_EQ(net->GetSessionCount(), 2);
    a.Close();
    ASSERT_TRUE(manager->WaitEnded(1));
    Client again(port);
    RecordingSession* s = manager->WaitConnected(2);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(net->m_filter.CountOf(platform::LoopbackAddress()), 2u);

    // The session limit refuses without using up the address's admissions.
    net->SetMaxSessions(2);
    Client over(port);
    EXPECT_TRUE(over.WaitClosed());
    EXPECT_EQ(net->m_filter.CountOf(platform::LoopbackAddress()), 2u);
}

TEST_F(EngineTest, PeersOutsideTheAllowListAreRefused) {
    settings.allow = {"10.1.2.3"};
    Start();
    Client c(port);
    EXPECT_TRUE(c.WaitClosed());
    EXPECT_EQ(net->GetSessionCount(), 0);
}

TEST(AddressFilter, AllowDenyAndLimits) {
    std::uint32_t a = 0;
    std::uint32_t b = 0;
    platform::ParseIPv4("10.0.0.1", &a);
    platform::ParseIPv4("10.0.0.2", &b);
    struct Case {
        const char* name;
        bool useAllow, useDeny, allowOnly, aAllowed, aDenied;
        bool expectA;
    } cases[] = {
        {"no lists", false, false, false, false, false, true},
        {"denied", false, true, false, false, true, false},
        {"deny list not in use", false, false, false, false, true, true},
        {"on both lists, allow list in use", true, true, false, true, true, true},
        {"allow-list-only, not listed", true, false, true, false, false, false},
        {"allow-list-only, listed", true, false, true, true, false, true},
    };
    for (const Case& c : cases) {
        SAddressFilter f;
        f.UseAllowList(c.useAllow);
        f.UseDenyList(c.useDeny);
        f.SetAllowListOnly(c.allowOnly);
        if (c.aAllowed) f.Allow(a);
        if (c.aDenied) f.Deny(a);
        EXPECT_EQ(f.Allowed(a), c.expectA) << c.name;
    }
    SAddressFilter f;
    f.SetLimit(2);
    EXPECT_TRUE(f.Admit(a));
    EXPECT_TRUE(f.Admit(a));
    EXPECT_FALSE(f.Admit(a));
    EXPECT_TRUE(f.Admit(b));
    f.Release(a);
    EXPECT_EQ(f.CountOf(a), 1u);
    EXPECT_TRUE(f.Admit(a));
    f.Release(a);
    f.Release(a);
    EXPECT_EQ(f.CountOf(a), 0u);
    f.Release(a);  // absent: nothing happens
    EXPECT_EQ(f.CountOf(a), 0u);
}

TEST_F(EngineTest, StopAcceptingAndStartingAgain) {
    Start();
    net->StopAccepting();
    EXPECT_FALSE(net->IsAccepting());
    Client refused;
    EXPECT_FALSE(refused.Connect(port));
    ASSERT_TRUE(net->StartAccepting());
    port = net->m_acceptor.BoundPort();
    Client c(port);
    EXPECT_NE(manager->WaitConnected(0), nullptr);
}

TEST_F(EngineTest, PrePostedAcceptsAdmitThroughTheWorkers) {
    Start();
    std::uint16_t listenPort = 0;
    const platform::SocketHandle l = ListenOnLoopback(16, &listenPort);
    ASSERT_NE(l, platform::kInvalidSocket);
    ASSERT_TRUE(net->m_worker.m_iocp.Associate(l, 1));  // key 1: the listener, not a session
    SAcceptDescriptor d;
    d.rearm = true;
    d.agent = &net->m_accepted;
    SAcceptContext* ctx = TakeAcceptContext();
    ctx->descriptor = &d;
    ASSERT_TRUE(net->m_worker.PostAccept(l, ctx));
    Client a(listenPort);
    RecordingSession* s = manager->WaitConnected(0);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->Peer().address, platform::LoopbackAddress());
    Client b(listenPort);  // the context was posted again
    ASSERT_NE(manager->WaitConnected(1), nullptr);
    ASSERT_TRUE(b.SendFrame(0x200, "via accept"));
    ASSERT_TRUE(WaitFor([&] { return manager->connected[1]->PacketCount() == 1; }));
    // Closing the listener completes the outstanding accept with an error;
    // the worker gives its context back.
    platform::CloseSocket(l);
    auto& pool = SPools::Instance().acceptContexts;
    EXPECT_TRUE(WaitFor([&] { return pool.FreeCount() == pool.Total(); }));
}

TEST_F(EngineTest, ConnectorProbesAndConnects) {
    Start();
    std::uint16_t serverPort = 0;
    const platform::SocketHandle server = ListenOnLoopback(8, &serverPort);
    ASSERT_NE(server, platform::kInvalidSocket);

    // A 6-character host name is refused before any network activity.
    EXPECT_EQ(net->Connect("127.0.", serverPort), nullptr);
    ASSERT_EQ(platform::SetNonBlocking(server, true), 0);
    EXPECT_EQ(platform::Accept(server, nullptr), platform::kInvalidSocket);
    EXPECT_EQ(platform::LastSocketError(), platform::winerr::kWsaEwouldblock);
    ASSERT_EQ(platform::SetNonBlocking(server, false), 0);

    SManagedSession* out = net->Connect("127.0.0.1", serverPort);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->m_kind, kKindOutbound);
    EXPECT_STREQ(out->m_hostName, "127.0.0.1");
    EXPECT_EQ(net->m_outbound.SessionCount(), 1u);
    // The first connection in the backlog is the probe's, already closed.
    const platform::SocketHandle probe = platform::Accept(server, nullptr);
    ASSERT_NE(probe, platform::kInvalidSocket);
    char b;
    EXPECT_EQ(platform::ReceiveWithin(probe, &b, 1, 5000), 0);
    platform::CloseSocket(probe);
    const platform::SocketHandle peer = platform::Accept(server, nullptr);
    ASSERT_NE(peer, platform::kInvalidSocket);
    const auto frame = MakeFrame(0x301, "from server");
    ASSERT_EQ(platform::SendAll(peer, frame.data(), frame.size()), 0);
    auto* rs = static_cast<RecordingSession*>(out);
    ASSERT_TRUE(WaitFor([&] { return rs->PacketCount() == 1; }));
    EXPECT_EQ(rs->Packets()[0], frame);
    platform::CloseSocket(peer);
    ASSERT_TRUE(manager->WaitEnded(1));
    EXPECT_EQ(manager->Ends()[0].reason, 4u);
    EXPECT_EQ(net->m_outbound.SessionCount(), 0u);
    platform::CloseSocket(server);
}

// No-delay is set on the socket as it is made, before the connection is
// registered (its end may close the descriptor at any time after that).
TEST_F(EngineTest, TheConnectorSetsNoDelayOnlyWhenAsked) {
    Start();
    std::uint16_t serverPort = 0;
    const platform::SocketHandle server = ListenOnLoopback(8, &serverPort);
    ASSERT_NE(server, platform::kInvalidSocket);
    for (const bool noDelay : {true, false}) {
        SCOPED_TRACE(noDelay);
        SManagedSession* out = net->Connect("127.0.0.1", serverPort, noDelay);
        ASSERT_NE(out, nullptr);
        int on = -1;
        ASSERT_EQ(platform::GetNoDelay(out->Socket(), &on), 0);
        EXPECT_EQ(on != 0, noDelay);
    }
    platform::CloseSocket(server);
}

TEST_F(EngineTest, ConnectorGivesUpOnASilentServerAfterOneSecond) {
    Start();
    // A listener whose backlog is full drops further connection attempts.
    std::uint16_t serverPort = 0;
    const platform::SocketHandle server = ListenOnLoopback(0, &serverPort);
    ASSERT_NE(server, platform::kInvalidSocket);
    std::vector<platform::SocketHandle> fillers;
    for (int i = 0; i < 4; ++i) {
        platform::SocketHandle f = platform::CreateTcpSocket();
        platform::SetNonBlocking(f, true);
        platform::Connect(f, platform::MakeAddress(platform::LoopbackAddress(), serverPort));
        fillers.push_back(f);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(net->Connect("127.0.0.1", serverPort), nullptr);
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0)
            .count();
    EXPECT_GE(ms, 950);
    EXPECT_LT(ms, 3000);
    for (auto f : fillers) platform::CloseSocket(f);
    platform::CloseSocket(server);
}

// Operations reserved for the engine's threads stop the process, naming
// the operation, when another thread calls them: the dispatcher's work,
// the receive side's cut and a connection's end while a dispatcher runs.
TEST(ThreadCheckDeathTest, EngineThreadCallsStopOnAnyOtherThread) {
#if ZQM_THREAD_CHECKS
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    SSession session;
    SAgent agent(0);
    EXPECT_DEATH(session.DispatchRun(1), "SSession::DispatchRun called on the wrong thread");
    EXPECT_DEATH(agent.Admit(&session, nullptr), "SAgent::Admit called on the wrong thread");
    agent.Disconnect(&session);  // no dispatcher: on any thread
    SDispatcher dispatcher;
    ASSERT_TRUE(dispatcher.Start(1));
    agent.m_dispatcher = &dispatcher;
    EXPECT_DEATH(agent.Disconnect(&session), "SAgent::Disconnect called on the wrong thread");
    dispatcher.Stop();
    agent.Disconnect(&session);  // no dispatcher thread left to take the end
#else
    GTEST_SKIP() << "thread checks are compiled out of this build";
#endif
}

TEST(TrafficLine, Format) {
    EXPECT_EQ(FormatElapsed(3723004), "001:02:03:004");
    EXPECT_EQ(FormatTrafficLine(3723004, 7, 700, 3, 30),
              "T=001:02:03:004, RC=7,RCS=0, RB=700,RBS=0, SC=3,SCS=0, SB=30,SBS=0");
    EXPECT_EQ(FormatTrafficLine(2500, 10, 4000, 0, 0),
              "T=000:00:02:500, RC=10,RCS=5, RB=4000,RBS=2000, SC=0,SCS=0, SB=0,SBS=0");
    EXPECT_EQ(FormatTrafficLine(999, 10, 10, 10, 10),
              "T=000:00:00:999, RC=10,RCS=0, RB=10,RBS=0, SC=10,SCS=0, SB=10,SBS=0");
}

TEST_F(EngineTest, StatisticsCountTrafficAndSnapshotAPeriod) {
    Start();
    SAgent& agent = net->m_accepted;
    agent.m_settings.extendedStatistics = true;
    agent.TakeSnapshot(clock.Now(), SStatsTimer::kPeriod);  // start a fresh period now
    Client c(port);
    RecordingSession* s = manager->WaitConnected(0);
    ASSERT_NE(s, nullptr);
    c.SendFrame(0x100, std::string(96, 'x'));  // 100 bytes
    ASSERT_TRUE(WaitFor([&] { return s->BytesReceived() == 100; }));
    EXPECT_EQ(s->FramesReceived(), 1u);
    clock.Advance(10000);
    const SStatsSnapshot snap = agent.TakeSnapshot(clock.Now(), SStatsTimer::kPeriod);
    EXPECT_EQ(snap.period.connects, 1u);
    EXPECT_EQ(snap.period.bytesReceived, 100u);
    EXPECT_EQ(snap.elapsed, 10000u);
    EXPECT_EQ(snap.bytesReceivedPerSecond, 10u);
    EXPECT_EQ(agent.CurrentConnections(), 1);
}

TEST_F(EngineTest, AgentTickBroadcastsTheUpdateStateOnlyWhenItChanges) {
    class Network final : public SAgentNetwork {
    public:
        using SAgentNetwork::SAgentNetwork;
        bool UpdateInProgress() override { return inProgress.load(); }
        std::atomic<bool> inProgress{false};
    };
    auto m = std::make_unique<RecordingManager>();
    manager = m.get();
    auto* n = new Network(std::move(m));
    net.reset(n);
    std::string error;
    ASSERT_TRUE(StartEngine(*net, settings, &error)) << error;
    port = net->m_acceptor.BoundPort();
    Client c(port);
    ASSERT_NE(manager->WaitConnected(0), nullptr);
    std::vector<char> f;
    n->AgentTick(clock.Now());
    EXPECT_FALSE(c.ReadFrame(&f, 100));
    n->inProgress = true;
    n->AgentTick(clock.Now());
    ASSERT_TRUE(c.ReadFrame(&f));
    EXPECT_EQ(f, (std::vector<char>{5, 0, 3, 4, 1}));
    n->AgentTick(clock.Now());
    EXPECT_FALSE(c.ReadFrame(&f, 100));
}

}  // namespace
}  // namespace zqm::test
