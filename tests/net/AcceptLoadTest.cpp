// Connections admitted through pre-posted accepts (AcceptEx on Windows, the
// port's accept contexts on Linux) while many peers connect at once: every
// connection is admitted once with its peer's address, every echo of its
// frames comes back whole and in order, and when the listener closes every
// accept context goes back to its pool.
#include <atomic>

#include "net/framing/SIoContext.h"
#include "net/session/SWorker.h"
#include "tests/net/EngineFixture.h"

namespace zqm::test {
namespace {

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
    static void Echo(RecordingSession* self, SPacket* p) {
        self->SendData(p->Payload(), p->FrameLength() - 2u);
    }
};

TEST_F(EngineTest, ManyPeersConnectingAtOnceAreAdmittedThroughPrePostedAccepts) {
    settings.workers = 4;
    auto m = std::make_unique<EchoManager>();
    manager = m.get();
    net = std::make_unique<SAgentNetwork>(std::move(m));
    std::string error;
    ASSERT_TRUE(StartEngine(*net, settings, &error)) << error;

    std::uint16_t listenPort = 0;
    const platform::SocketHandle l = ListenOnLoopback(platform::MaxListenBacklog(), &listenPort);
    ASSERT_NE(l, platform::kInvalidSocket);
    ASSERT_TRUE(net->m_worker.m_iocp.Associate(l, 1));  // key 1: the listener, not a session
    // Fewer accepts waiting than peers connecting: each context is posted
    // again as soon as its connection is admitted.
    constexpr int kAccepts = 8;
    SAcceptDescriptor d;
    d.rearm = true;
    d.agent = &net->m_accepted;
    for (int i = 0; i < kAccepts; ++i) {
        SAcceptContext* ctx = TakeAcceptContext();
        ASSERT_NE(ctx, nullptr);
        ctx->descriptor = &d;
        ASSERT_TRUE(net->m_worker.PostAccept(l, ctx));
    }

    constexpr int kThreads = 8;
    constexpr int kPeersPerThread = 16;
    constexpr int kFrames = 20;
    std::atomic<int> echoed{0};
    std::vector<std::string> faults;
    std::mutex faultLock;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            // Each thread holds its peers open together, so that connects,
            // sends and accepts of many connections overlap.
            std::vector<Client> peers(kPeersPerThread);
            auto fault = [&](const std::string& what) {
                std::lock_guard<std::mutex> g(faultLock);
                faults.push_back(what);
            };
            for (auto& p : peers) {
                if (!p.Connect(listenPort)) fault("connect failed");
            }
            for (int f = 0; f < kFrames; ++f) {
                for (int i = 0; i < kPeersPerThread; ++i) {
                    const std::string body = std::to_string(t) + "/" + std::to_string(i) + "/" +
                                             std::to_string(f) + std::string(f * 37, 'x');
                    if (!peers[i].SendFrame(0x200, body)) fault("send failed");
                }
            }
            for (int i = 0; i < kPeersPerThread; ++i) {
                for (int f = 0; f < kFrames; ++f) {
                    const std::string body = std::to_string(t) + "/" + std::to_string(i) + "/" +
                                             std::to_string(f) + std::string(f * 37, 'x');
                    std::vector<char> echo;
                    if (!peers[i].ReadFrame(&echo, 20000)) {
                        fault("echo missing");
                        break;
                    }
                    if (echo != MakeFrame(0x200, body)) {
                        fault("echo differs");
                        break;
                    }
                    ++echoed;
                }
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_TRUE(faults.empty()) << faults.size() << " faults, first: " << faults.front();
    EXPECT_EQ(echoed.load(), kThreads * kPeersPerThread * kFrames);
    {
        std::lock_guard<std::mutex> g(manager->lock);
        EXPECT_EQ(manager->connected.size(), static_cast<std::size_t>(kThreads * kPeersPerThread));
        for (RecordingSession* s : manager->connected) {
            EXPECT_EQ(s->Peer().address, platform::LoopbackAddress());
        }
    }
    EXPECT_TRUE(manager->WaitEnded(kThreads * kPeersPerThread));
    // Closing the listener completes the accepts still waiting with an
    // error; the workers give their contexts back.
    platform::CloseSocket(l);
    auto& pool = SPools::Instance().acceptContexts;
    EXPECT_TRUE(WaitFor([&] { return pool.FreeCount() == pool.Total(); }, 20000));
}

}  // namespace
}  // namespace zqm::test
