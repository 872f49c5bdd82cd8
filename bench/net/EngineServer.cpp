#include "bench/net/EngineServer.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "platform/Cpus.h"

namespace bench {

namespace {

// Each connection counts its own frames (its callbacks never run twice at
// once), so that counting does not make the connections' threads meet.
class BenchSession final : public zqm::SManagedSession {
public:
    void OnPacket(zqm::SPacket* p) override {
        frames.store(frames.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
        if (echo) SendData(p->Payload(), p->FrameLength() - 2u);
    }
    alignas(64) std::atomic<std::uint64_t> frames{0};  // away from the engine's fields
    bool echo = true;
};

}  // namespace

class EngineServer::Manager final : public zqm::SSessionManager {
public:
    zqm::SManagedSession* CreateSession() override {
        auto* s = new BenchSession;
        s->echo = echo;
        std::lock_guard<std::mutex> guard(lock);
        sessions.push_back(s);
        return s;
    }
    std::uint64_t Frames() {
        std::lock_guard<std::mutex> guard(lock);
        std::uint64_t n = 0;
        for (BenchSession* s : sessions) n += s->frames.load(std::memory_order_relaxed);
        return n;
    }
    bool echo = true;
    std::mutex lock;
    std::vector<BenchSession*> sessions;  // owned by the session manager
};

std::string SettingsText(const zqm::SEngineSettings& s) {
    const zqm::SSpinWaits spin =
        zqm::SpinWaitsFor(s.spinWaitMicros, zqm::platform::UsableCpuCount());
    char t[200];
    std::snprintf(t, sizeof t,
                  "workers=%d dispatcher=%s socket buffers=%d pending sends=%d coalesce sends=%s "
                  "notify=%s nodelay=%s spin=%u us (workers), %u us (dispatcher)",
                  s.workers, s.dispatcher ? "on" : "off", s.receiveBuffer, s.maxPendingSends,
                  s.coalesceSends ? "on" : "off", s.notifySendCompletion ? "on" : "off",
                  s.noDelay ? "on" : "off", static_cast<unsigned>(spin.workers),
                  static_cast<unsigned>(spin.dispatcher));
    return t;
}

EngineServer::EngineServer(bool echo, const zqm::SEngineSettings& s) : m_settings(s) {
    auto m = std::make_unique<Manager>();
    m->echo = echo;
    m_manager = m.get();
    m_net = std::make_unique<zqm::SAgentNetwork>(std::move(m));
    std::string error;
    if (!zqm::StartEngine(*m_net, s, &error)) {
        std::fprintf(stderr, "engine start failed: %s\n", error.c_str());
        std::exit(1);
    }
}

EngineServer::~EngineServer() { zqm::StopEngine(*m_net); }

std::uint16_t EngineServer::Port() { return m_net->m_acceptor.BoundPort(); }

std::uint64_t EngineServer::Frames() { return m_manager->Frames(); }

}  // namespace bench
