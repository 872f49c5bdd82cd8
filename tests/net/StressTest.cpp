// Many connections at once: random frame sizes and splits, random closes
// from both sides, several worker threads. Every echo must come back intact
// and in order, every connection must end exactly once, and every pooled
// element must be back in its pool at the end.

#include <random>

#include "tests/net/EngineFixture.h"

namespace zqm::test {
namespace {

constexpr std::uint16_t kCloseMe = 0x7777;
const std::vector<char> kKeepAliveFrame = {4, 0, 3, 0};

class EchoManager final : public RecordingManager {
public:
    SManagedSession* CreateSession() override {
        auto* s = new RecordingSession;
        s->onPacket = Echo;
        return s;
    }
    void OnReset(SManagedSession* s) override {
        RecordingManager::OnReset(s);
        static_cast<RecordingSession*>(s)->onPacket = Echo;
    }
    void OnConnected(SManagedSession*) override {
        std::lock_guard<std::mutex> g(lock);
        ++connects;
    }
    static void Echo(RecordingSession* self, SPacket* p) {
        self->ClearPackets();  // keep memory flat
        self->SendData(p->Payload(), p->FrameLength() - 2u);
        if (p->FrameLength() >= 4 && p->TypeCode() == kCloseMe) self->CloseSocket(9, 0);
    }
    int connects = 0;
};

enum class Ending { kComplete, kClientCloses, kClientResets, kServerCloses };

// One client connection's life; returns false (with a message) on a fault.
bool RunConnection(std::uint16_t port, std::mt19937& rng, std::string* fault) {
    Client c(port);
    platform::SetNoDelay(c.fd(), 1);
    const int pick = static_cast<int>(rng() % 10);
    const Ending ending = pick < 6   ? Ending::kComplete
                          : pick < 7 ? Ending::kClientCloses
                          : pick < 8 ? Ending::kClientResets
                                     : Ending::kServerCloses;
    std::string stream;
    std::vector<std::vector<char>> frames;
    const int count = 1 + static_cast<int>(rng() % 30);
    std::size_t budget = 48 * 1024;
    for (int i = 0; i < count; ++i) {
        std::size_t length = 4 + rng() % 2045;
        if (length > budget) break;
        budget -= length;
        std::string body(length - 4, '\0');
        for (char& ch : body) ch = static_cast<char>(rng());
        const std::uint16_t type = static_cast<std::uint16_t>(0x100 + rng() % 0x600);
        frames.push_back(MakeFrame(type, body));
    }
    if (ending == Ending::kServerCloses) frames.push_back(MakeFrame(kCloseMe, "bye"));
    for (const auto& f : frames) stream.append(f.data(), f.size());
    std::size_t at = 0;
    while (at < stream.size()) {
        const std::size_t chunk = std::min<std::size_t>(1 + rng() % 3000, stream.size() - at);
        if (!c.SendRaw(stream.data() + at, chunk)) {
            *fault = "send failed";
            return false;
        }
        at += chunk;
        if (rng() % 4 == 0) std::this_thread::yield();
        if ((ending == Ending::kClientCloses || ending == Ending::kClientResets) &&
            rng() % 3 == 0) {
            break;
        }
    }
    if (ending == Ending::kClientCloses) return true;  // destructor closes
    if (ending == Ending::kClientResets) {
        c.Reset();
        return true;
    }
    for (std::size_t i = 0; i < frames.size(); ++i) {
        std::vector<char> echo;
        // The keep-alive timer's first tick runs at engine start and sends
        // one keep-alive (04 00 03 00) to each connection it finds: skip it.
        bool read = c.ReadFrame(&echo, 5000);
        while (read && echo == kKeepAliveFrame) read = c.ReadFrame(&echo, 5000);
        if (!read) {
            if (ending == Ending::kServerCloses) return true;  // the close may cut the echoes
            *fault =
                "echo " + std::to_string(i) + " of " + std::to_string(frames.size()) + " missing";
            return false;
        }
        if (echo != frames[i]) {
            *fault = "echo " + std::to_string(i) + " differs";
            return false;
        }
    }
    if (ending == Ending::kServerCloses && !c.WaitClosed()) {
        *fault = "server did not close";
        return false;
    }
    return true;
}

class Stress : public EngineTest, public ::testing::WithParamInterface<bool> {};

TEST_P(Stress, ManyConnectionsRandomFramesAndCloses) {
    settings.coalesceSends = GetParam();
    settings.workers = 4;
    settings.maxPendingSends = 2;
    settings.clock = nullptr;
    settings.startTimers = true;  // the flush timer sends what coalescing holds back
    auto m = std::make_unique<EchoManager>();
    EchoManager* echo = m.get();
    manager = echo;
    net = std::make_unique<SAgentNetwork>(std::move(m));
    std::string error;
    ASSERT_TRUE(StartEngine(*net, settings, &error)) << error;
    port = net->m_acceptor.BoundPort();

    constexpr int kThreads = 6;
    constexpr int kConnectionsPerThread = 10;
    std::vector<std::thread> threads;
    std::mutex faultLock;
    std::vector<std::string> faults;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            std::mt19937 rng(1234u + static_cast<unsigned>(t) * 7919u + GetParam());
            for (int i = 0; i < kConnectionsPerThread; ++i) {
                std::string fault;
                if (!RunConnection(port, rng, &fault)) {
                    std::lock_guard<std::mutex> g(faultLock);
                    faults.push_back(fault);
                }
            }
        });
    }
    for (auto& t : threads) t.join();
    for (const auto& f : faults) ADD_FAILURE() << f;
    // Every admitted connection ends once the clients are gone or the server
    // closed it. (A client that resets at once may be refused before it
    // becomes a connection: its peer name can no longer be read.)
    int connects = 0;
    ASSERT_TRUE(WaitFor(
        [&] {
            std::lock_guard<std::mutex> g(echo->lock);
            connects = echo->connects;
            return static_cast<int>(echo->ended.size()) == connects &&
                   net->m_accepted.SessionCount() == 0;
        },
        15000))
        << [&] {
               std::string d = "ended " + std::to_string(echo->Ends().size()) + "; live:";
               net->m_accepted.Sessions().ForEach([&](SSession* s) {
                   d += " [holds=" + std::to_string(s->Holds()) +
                        " pending=" + std::to_string(s->SendsInFlight()) +
                        " open=" + std::to_string(s->IsOpen()) +
                        " reason=" + std::to_string(s->CloseReason()) +
                        " rq=" + std::to_string(s->QueuedReceiveFrames()) +
                        " pd=" + std::to_string(s->PendingDispatch()) + "]";
               });
               return d;
           }();
    EXPECT_GE(connects, kThreads * kConnectionsPerThread * 8 / 10);
    StopEngine(*net);
    EXPECT_EQ(net->m_accepted.SessionCount(), 0u);
    EXPECT_EQ(CountLog("SAgent::Disconnect: ("), connects);
    net.reset();  // the fixture checks the pools
}

INSTANTIATE_TEST_SUITE_P(Coalescing, Stress, ::testing::Values(false, true));

}  // namespace
}  // namespace zqm::test
