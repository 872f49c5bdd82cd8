#pragma once
// A started engine on an ephemeral loopback port with recording sessions,
// and a blocking test client speaking the frame format.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "net/engine/SAgentNetwork.h"
#include "net/engine/SEngine.h"
#include "net/framing/SPools.h"
#include "net/timer/SClock.h"
#include "platform/Socket.h"
#include "tests/support/ScratchFolder.h"

namespace zqm::test {

// A socket listening on a free loopback port (its number in *port);
// kInvalidSocket when any step fails.
inline platform::SocketHandle ListenOnLoopback(int backlog, std::uint16_t* port) {
    // Binding to port 0 makes the system choose a free port, so the number is known only from
    // GetSockName after the bind. On failure *port keeps its old value.
    const platform::SocketHandle s = platform::CreateTcpSocket();
    platform::SocketAddressV4 local;
    if (platform::Bind(s, platform::MakeAddress(platform::LoopbackAddress(), 0)) != 0 ||
        platform::Listen(s, backlog) != 0 || platform::GetSockName(s, &local) != 0) {
        platform::CloseSocket(s);
        return platform::kInvalidSocket;
    }
    *port = platform::PortOf(local);
    return s;
}

// The condition is tested before the deadline, so it is checked at least once even with a time-out
// of 0, and once more after the last sleep. It runs on the calling thread about every millisecond,
// so it must tolerate repeated calls.
inline bool WaitFor(const std::function<bool()>& done, int timeoutMs = 5000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// The length counts its own two bytes and the two type bytes, and both numbers go out low byte
// first. Type 0x501 with "hello" gives length 9: 09 00 01 05, then the five letters. The body must
// stay within 65531 bytes for the length to fit 16 bits.
inline std::vector<char> MakeFrame(std::uint16_t type, const std::string& body) {
    const std::uint16_t length = static_cast<std::uint16_t>(4 + body.size());
    std::string f(length, '\0');
    f[0] = static_cast<char>(length & 0xFF);
    f[1] = static_cast<char>(length >> 8);
    f[2] = static_cast<char>(type & 0xFF);
    f[3] = static_cast<char>(type >> 8);
    f.replace(4, body.size(), body);
    return std::vector<char>(f.begin(), f.end());
}

class Client {
public:
    Client() = default;
    explicit Client(std::uint16_t port) { Connect(port); }
    ~Client() { Close(); }
    Client(Client&& o) noexcept : m_s(o.m_s) { o.m_s = platform::kInvalidSocket; }

    bool Connect(std::uint16_t port) {
        m_s = platform::CreateTcpSocket();
        return platform::Connect(m_s, platform::MakeAddress(platform::LoopbackAddress(), port)) ==
               0;
    }
    void Close() {
        if (m_s != platform::kInvalidSocket) platform::CloseSocket(m_s);
        m_s = platform::kInvalidSocket;
    }
    // Closes with a reset instead of a graceful close.
    void Reset() {
        platform::SetDontLinger(m_s, 0);
        Close();
    }
    bool SendRaw(const std::vector<char>& bytes) { return SendRaw(bytes.data(), bytes.size()); }
    bool SendRaw(const char* data, std::size_t size) {
        return platform::SendAll(m_s, data, size) == 0;
    }
    bool SendFrame(std::uint16_t type, const std::string& body) {
        return SendRaw(MakeFrame(type, body));
    }
    // Reads exactly n bytes; false on time-out, close or error.
    bool ReadExact(char* out, std::size_t n, int timeoutMs = 5000) {
        std::size_t at = 0;
        while (at < n) {
            const long r = platform::ReceiveWithin(m_s, out + at, n - at, timeoutMs);
            if (r <= 0) return false;
            at += static_cast<std::size_t>(r);
        }
        return true;
    }
    bool ReadFrame(std::vector<char>* frame, int timeoutMs = 5000) {
        std::uint16_t length = 0;
        if (!ReadExact(reinterpret_cast<char*>(&length), 2, timeoutMs)) return false;
        frame->resize(length);
        std::memcpy(frame->data(), &length, 2);
        return length <= 2 || ReadExact(frame->data() + 2, length - 2u, timeoutMs);
    }
    // True when the server closed the connection (EOF or reset) in time.
    bool WaitClosed(int timeoutMs = 5000) {
        char buf[4096];
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            const long r = platform::ReceiveWithin(m_s, buf, sizeof buf, 50);
            if (r == 0 || r == -1) return true;
            if (std::chrono::steady_clock::now() > end) return false;
        }
    }
    platform::SocketHandle fd() const { return m_s; }

private:
    platform::SocketHandle m_s = platform::kInvalidSocket;
};

// Holds the engine thread that enters it until opened. Going out of scope
// opens it and waits for every thread inside to have left, so that a thread
// woken late never touches a gate that is gone (the engine stops only after
// the test body's locals).
class BlockingGate {
public:
    ~BlockingGate() {
        std::unique_lock<std::mutex> l(m_lock);
        m_open = true;
        m_cv.notify_all();
        m_cv.wait(l, [&] { return m_inside == 0; });
    }
    void Wait() {
        std::unique_lock<std::mutex> l(m_lock);
        // Stays set, as m_open does: a gate works once, and a thread entering after it was opened
        // passes straight through.
        m_entered = true;
        ++m_inside;
        m_cv.notify_all();
        m_cv.wait(l, [&] { return m_open; });
        --m_inside;
        // Notifying with the lock still held keeps the destructor from seeing zero and destroying
        // the condition variable while this call is using it.
        m_cv.notify_all();
    }
    void WaitEntered() {
        std::unique_lock<std::mutex> l(m_lock);
        m_cv.wait(l, [&] { return m_entered; });
    }
    void Open() {
        std::lock_guard<std::mutex> g(m_lock);
        m_open = true;
        m_cv.notify_all();
    }

private:
    std::mutex m_lock;
    std::condition_variable m_cv;
    bool m_entered = false;
    bool m_open = false;
    int m_inside = 0;
};

// A connection that records what the application sees.
class RecordingSession : public SManagedSession {
public:
    void OnPacket(SPacket* packet) override;
    void OnSendCompleted() override { ++sendNotifications; }
    // Written on the dispatcher thread, read by the test thread.
    std::vector<std::vector<char>> Packets() {
        std::lock_guard<std::mutex> g(packetLock);
        return packets;
    }
    std::size_t PacketCount() {
        std::lock_guard<std::mutex> g(packetLock);
        return packets.size();
    }
    void ClearPackets() {
        std::lock_guard<std::mutex> g(packetLock);
        packets.clear();
    }
    std::mutex packetLock;
    std::vector<std::vector<char>> packets;
    std::thread::id packetThread;  // where OnPacket ran last
    std::atomic<int> sendNotifications{0};
    // Runs on the thread that calls OnPacket and is not covered by packetLock, so set it while no
    // frame for this session is under way.
    std::function<void(RecordingSession*, SPacket*)> onPacket;
};

struct Ended {
    std::uint32_t reason;
    std::uint32_t error;
    // Holds only the packets since the last ClearPackets.
    std::vector<std::vector<char>> packets;  // what OnPacket saw
};

class RecordingManager : public SSessionManager {
public:
    SManagedSession* CreateSession() override { return new RecordingSession; }
    void OnConnected(SManagedSession* s) override {
        auto* r = static_cast<RecordingSession*>(s);
        std::lock_guard<std::mutex> g(lock);
        connected.push_back(r);
        connectedOn.push_back({std::this_thread::get_id(), r->PacketCount()});
        changed.notify_all();
    }
    void AcceptedStatistics(const SStatsSnapshot&) override { ++acceptedStatistics; }
    void AcceptedDisconnected(SSession* s) override {
        Record(s);
        SSessionManager::AcceptedDisconnected(s);
    }
    void OutboundDisconnected(SSession* s) override {
        Record(s);
        SSessionManager::OutboundDisconnected(s);
    }
    void OnReset(SManagedSession* s) override {
        auto* r = static_cast<RecordingSession*>(s);
        r->ClearPackets();
        r->onPacket = nullptr;
    }
    void Record(SSession* s) {
        // A send completion or callback after the hand-back would be a fault:
        // nothing may still hold the connection here.
        EXPECT_EQ(s->Holds(), 0);
        std::lock_guard<std::mutex> g(lock);
        ended.push_back(
            {s->CloseReason(), s->CloseError(), static_cast<RecordingSession*>(s)->Packets()});
        changed.notify_all();
    }
    RecordingSession* WaitConnected(std::size_t index) {
        std::unique_lock<std::mutex> l(lock);
        changed.wait_for(l, std::chrono::seconds(5), [&] { return connected.size() > index; });
        return connected.size() > index ? connected[index] : nullptr;
    }
    bool WaitEnded(std::size_t count) {
        std::unique_lock<std::mutex> l(lock);
        return changed.wait_for(l, std::chrono::seconds(5), [&] { return ended.size() >= count; });
    }
    std::vector<Ended> Ends() {
        std::lock_guard<std::mutex> g(lock);
        return ended;
    }

    std::mutex lock;
    std::condition_variable changed;
    std::vector<RecordingSession*> connected;
    // The thread each Connected callback ran on, and the packets its
    // connection had seen by then.
    struct ConnectedCall {
        std::thread::id thread;
        std::size_t packetsBefore;
    };
    std::vector<ConnectedCall> connectedOn;
    std::vector<Ended> ended;
    std::atomic<int> acceptedStatistics{0};
};

inline void RecordingSession::OnPacket(SPacket* packet) {
    {
        std::lock_guard<std::mutex> g(packetLock);
        packets.emplace_back(packet->data, packet->data + packet->FrameLength());
        packetThread = std::this_thread::get_id();
    }
    // Called after the lock is released, so a handler may call Packets or ClearPackets, and one
    // blocked at a gate does not block PacketCount. The packet is already recorded by then.
    if (onPacket) onPacket(this, packet);
}

class EngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The engine's log goes into a scratch folder of the test's own,
        // removed whole once the engine has stopped.
        m_scratch = std::make_unique<ScratchFolder>("net");
        m_dir = m_scratch->Path();
        settings.port = 0;
        settings.logFile = (m_dir / "Log" / "engine.log").string();
        settings.clock = &clock;
        settings.startTimers = false;
        settings.coalesceSends = false;
        settings.workers = 2;
    }
    void TearDown() override {
        if (net != nullptr) {
            StopEngine(*net);
            net.reset();
        }
        std::string report;
        EXPECT_TRUE(SPools::Instance().AllReturned(&report)) << report;
        m_scratch.reset();
    }
    void Start() {
        auto m = std::make_unique<RecordingManager>();
        manager = m.get();
        net = std::make_unique<SAgentNetwork>(std::move(m));
        std::string error;
        ASSERT_TRUE(StartEngine(*net, settings, &error)) << error;
        port = net->m_acceptor.BoundPort();
    }
    std::vector<std::string> LogLines() {
        std::ifstream in(settings.logFile, std::ios::binary);
        std::vector<std::string> lines;
        std::string line;
        while (std::getline(in, line)) lines.push_back(line);
        return lines;
    }
    int CountLog(const std::string& text) {
        int n = 0;
        for (const auto& l : LogLines()) n += l.find(text) != std::string::npos;
        return n;
    }

    SManualClock clock{5000};
    SEngineSettings settings;
    std::unique_ptr<SAgentNetwork> net;
    RecordingManager* manager = nullptr;
    std::uint16_t port = 0;
    std::unique_ptr<ScratchFolder> m_scratch;
    std::filesystem::path m_dir;
};

}  // namespace zqm::test
