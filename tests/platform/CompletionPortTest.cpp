// The completion port over real loopback sockets (the epoll-backed one on
// Linux, the system's on Windows).
#include <gtest/gtest.h>
#if !defined(_WIN32)
#include <sys/socket.h>
#include <time.h>
#endif

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "platform/CompletionPort.h"
#include "platform/Socket.h"
#include "platform/SocketError.h"

namespace zqm::platform {
namespace {

struct Listener {
    SocketHandle s = CreateTcpSocket();
    std::uint16_t port = 0;
    Listener() {
        EXPECT_EQ(Bind(s, MakeAddress(LoopbackAddress(), 0)), 0);
        EXPECT_EQ(Listen(s, 16), 0);
        SocketAddressV4 local;
        GetSockName(s, &local);
        port = PortOf(local);
    }
    ~Listener() { CloseSocket(s); }
};

// A connected pair: a (bound to nothing yet) and b.
struct Pair {
    SocketHandle a = kInvalidSocket;
    SocketHandle b = kInvalidSocket;
    Pair() {
        Listener l;
        b = CreateTcpSocket();
        EXPECT_EQ(Connect(b, MakeAddress(LoopbackAddress(), l.port)), 0);
        a = Accept(l.s, nullptr);
        EXPECT_NE(a, kInvalidSocket);
    }
    ~Pair() {
        if (a != kInvalidSocket) CloseSocket(a);
        if (b != kInvalidSocket) CloseSocket(b);
    }
};

struct Taken {
    bool ok = false;
    std::uint32_t bytes = 0;
    std::uintptr_t key = 0;
    Overlapped* ov = nullptr;
    std::uint32_t error = 0;
};

Taken Take(CompletionPort& port, std::uint32_t timeout = 5000) {
    Taken t;
    t.ok = port.GetStatus(&t.bytes, &t.key, &t.ov, timeout);
    t.error = LastSocketError();
    return t;
}

// A port and a connected pair whose end a is bound to it with kKey (b is
// bound to nothing). The pair is closed before the port, as it must be.
class BoundPair : public ::testing::Test {
protected:
    static constexpr std::uintptr_t kKey = 3;

    void SetUp() override {
        ASSERT_TRUE(port.Create());
        ASSERT_TRUE(port.Associate(p.a, kKey));
    }

    CompletionPort port;
    Pair p;
};

TEST(CompletionPort, PostedCompletionsReachAnyThreadAndTimeOutWhenEmpty) {
    CompletionPort port;
    ASSERT_TRUE(port.Create());
    Taken t = Take(port, 20);
    EXPECT_FALSE(t.ok);
    EXPECT_EQ(t.ov, nullptr);
    EXPECT_EQ(t.error, winerr::kWaitTimeout);

    constexpr int kPosts = 4000;
    std::vector<Overlapped> ovs(kPosts);
    std::atomic<int> taken{0};
    std::atomic<std::uint64_t> keySum{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i) {
        threads.emplace_back([&] {
            for (;;) {
                Taken c = Take(port, kInfinite);
                if (c.key == 0) return;
                keySum += c.key;
                ++taken;
            }
        });
    }
    std::uint64_t expected = 0;
    for (int i = 0; i < kPosts; ++i) {
        ASSERT_TRUE(port.Post(7, static_cast<std::uintptr_t>(i + 1), &ovs[i]));
        expected += static_cast<std::uint64_t>(i + 1);
    }
    for (int i = 0; i < 4; ++i) port.Post(0, 0, nullptr);
    for (auto& t2 : threads) t2.join();
    EXPECT_EQ(taken.load(), kPosts);
    EXPECT_EQ(keySum.load(), expected);
}

// Linux only: the polling turn of the epoll port.
#if !defined(_WIN32)
TEST_F(BoundPair, APollingThreadThatTimesOutHandsThePollingTurnToAWaitingThread) {
    char buf[16];
    IoBuffer rb{sizeof buf, buf};
    Overlapped ov;
    ASSERT_EQ(ReceiveOverlapped(p.a, &rb, &ov), -1);  // waits for data
    ASSERT_EQ(LastSocketError(), winerr::kIoPending);
    // The first thread in takes the polling turn and times out; the second,
    // waiting meanwhile, must poll after it, or the data below would wait
    // until the second thread's own time-out.
    Taken first;
    std::thread polling([&] { first = Take(port, 100); });
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    Taken second;
    std::thread waiting([&] { second = Take(port, 3000); });
    polling.join();
    EXPECT_FALSE(first.ok);
    EXPECT_EQ(first.error, winerr::kWaitTimeout);
    ASSERT_EQ(SendAll(p.b, "turn", 4), 0);
    waiting.join();
    EXPECT_TRUE(second.ok);
    EXPECT_EQ(second.bytes, 4u);
}

// Linux only: the spin of the epoll port.

// The CPU time the calling thread has used, in milliseconds.
double ThreadCpuMs() {
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// A port set to spin 50 ms: posted completions on a port without sockets
// (the dispatcher's kind), a waiting receive on a port with one (the
// workers'). Each round, one thread waits while the completion comes after
// the given delay; the CPU that thread burns in the wait shows whether it
// spun.
TEST(CompletionPort, ASpinningPortSpinsOnlyWhileItsWaitsStayShortAndTakesWhatComesMeanwhile) {
    for (const bool withSocket : {false, true}) {
        SCOPED_TRACE(withSocket ? "polling thread" : "posted completions");
        CompletionPort port;
        ASSERT_TRUE(port.Create());
        port.SetSpinWait(50'000);
        Pair p;
        char buf[16];
        IoBuffer rb{sizeof buf, buf};
        Overlapped ov;
        if (withSocket) {
            ASSERT_TRUE(port.Associate(p.a, 3));
        }
        struct Round {
            int delayMs;
            bool spins;  // the wait before it was short
        };
        const Round rounds[] = {
            {10, true},    // short: the next wait spins again
            {300, true},   // spins 50 ms, then sleeps: long
            {300, false},  // after a long wait it sleeps at once: long again
            {5, false},    // sleeps, but is woken soon: short
            {20, true},    // so it spins again
        };
        for (const Round& round : rounds) {
            SCOPED_TRACE(round.delayMs);
            ov = Overlapped{};
            if (withSocket) {
                ASSERT_EQ(ReceiveOverlapped(p.a, &rb, &ov), -1);
                ASSERT_EQ(LastSocketError(), winerr::kIoPending);
            }
            Taken t;
            double cpuMs = 0;
            std::thread waiting([&] {
                const double before = ThreadCpuMs();
                t = Take(port, 5000);
                cpuMs = ThreadCpuMs() - before;
            });
            std::this_thread::sleep_for(std::chrono::milliseconds(round.delayMs));
            if (withSocket) {
                ASSERT_EQ(SendAll(p.b, "spin", 4), 0);
            } else {
                ASSERT_TRUE(port.Post(4, 3, &ov));
            }
            waiting.join();
            EXPECT_TRUE(t.ok);
            EXPECT_EQ(t.bytes, 4u);
            EXPECT_EQ(t.key, 3u);
            EXPECT_EQ(t.ov, &ov);
            if (round.spins) {
                EXPECT_GT(cpuMs, 0.2 * std::min(round.delayMs, 50));
            } else {
                EXPECT_LT(cpuMs, 3.0);
            }
        }
    }
}
#endif

// Linux only: the spin and polling turn of the epoll port.
#if !defined(_WIN32)
// Two threads wait at a port with sockets set to spin for long: the first
// polls, the second spins meanwhile. The lone completion of the poller's
// turn stays with the poller; once it leaves with it, the spinner takes the
// polling turn at once, so data for a second socket completes there, where
// a spinner blind to the free turn would spin until its time-out.
TEST_F(BoundPair, AThreadSpinningWhileAnotherPollsTakesThePollingTurnOnceItIsFree) {
    port.SetSpinWait(20'000'000);
    Pair& p1 = p;
    Pair p2;
    constexpr std::uintptr_t kSecondKey = kKey + 1;
    ASSERT_TRUE(port.Associate(p2.a, kSecondKey));
    char b1[16];
    char b2[16];
    IoBuffer r1{sizeof b1, b1};
    IoBuffer r2{sizeof b2, b2};
    Overlapped o1;
    Overlapped o2;
    ASSERT_EQ(ReceiveOverlapped(p1.a, &r1, &o1), -1);
    ASSERT_EQ(ReceiveOverlapped(p2.a, &r2, &o2), -1);
    Taken first;
    Taken second;
    std::thread polling([&] { first = Take(port, 10000); });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::thread spinning([&] { second = Take(port, 5000); });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_EQ(SendAll(p1.b, "one", 3), 0);
    polling.join();
    EXPECT_TRUE(first.ok);
    EXPECT_EQ(first.key, kKey);
    ASSERT_EQ(SendAll(p2.b, "two", 3), 0);
    spinning.join();
    EXPECT_TRUE(second.ok) << second.error;
    EXPECT_EQ(second.key, kSecondKey);
    EXPECT_EQ(second.bytes, 3u);
}
#endif

#if !defined(_WIN32)  // Linux only: the polling turn of the epoll port
// Two threads serve a port whose completions are handled briefly: one busy
// connection's receives, each found alone by a polling turn, stay with the
// thread that polled; the other thread is not woken to take the turn over
// at every completion (a wake-up and a context switch each).
TEST_F(BoundPair, ALoneCompletionOfABriefPortLeavesTheTurnWithItsPoller) {
    port.SetBriefHandling(true);
    constexpr int kRounds = 200;
    char buf[16];
    IoBuffer rb{sizeof buf, buf};
    Overlapped ov;
    ASSERT_EQ(ReceiveOverlapped(p.a, &rb, &ov), -1);
    std::mutex lock;
    std::condition_variable taken;
    std::vector<std::thread::id> takers;
    auto serve = [&] {
        for (;;) {
            const Taken t = Take(port, kInfinite);
            if (t.key == 0) return;
            ov = Overlapped{};
            const int posted = ReceiveOverlapped(p.a, &rb, &ov);
            std::lock_guard<std::mutex> g(lock);
            EXPECT_EQ(posted, -1);
            takers.push_back(std::this_thread::get_id());
            taken.notify_all();
        }
    };
    std::thread one(serve);
    std::thread two(serve);
    for (int i = 0; i < kRounds; ++i) {
        ASSERT_EQ(::send(p.b, "x", 1, 0), 1);
        std::unique_lock<std::mutex> l(lock);
        ASSERT_TRUE(taken.wait_for(l, std::chrono::seconds(10), [&] {
            return takers.size() == static_cast<std::size_t>(i + 1);
        }));
    }
    port.Post(0, 0, nullptr);
    port.Post(0, 0, nullptr);
    one.join();
    two.join();
    CloseSocket(p.a);  // completes the receive still waiting, while ov lives
    p.a = kInvalidSocket;
    int moves = 0;
    for (std::size_t i = 1; i < takers.size(); ++i) moves += takers[i] != takers[i - 1];
    // A spurious wake-up of the sleeping thread may move the turn now and
    // then; handing it on moved it at about every completion.
    EXPECT_LT(moves, kRounds / 10);
}
#endif

TEST_F(BoundPair, ReceiveGatheredSendAndPeerClose) {
    ASSERT_TRUE(port.Associate(p.b, 22));

    // 128 buffers of different sizes, 100 KiB in all: more than one write.
    std::vector<std::vector<char>> data(kMaxSendBuffers);
    IoBuffer bufs[kMaxSendBuffers];
    std::uint32_t total = 0;
    for (std::uint32_t i = 0; i < kMaxSendBuffers; ++i) {
        data[i].assign(200 + i * 7, static_cast<char>(i));
        bufs[i].len = static_cast<std::uint32_t>(data[i].size());
        bufs[i].buf = data[i].data();
        total += bufs[i].len;
    }
    Overlapped sendOv;
    int rc = SendOverlapped(p.b, bufs, kMaxSendBuffers, &sendOv);
    EXPECT_TRUE(rc == 0 || LastSocketError() == winerr::kIoPending);

    std::vector<char> received;
    char chunk[4096];
    IoBuffer rb{sizeof chunk, chunk};
    Overlapped recvOv;
    bool sendDone = false;
    while (received.size() < total || !sendDone) {
        if (received.size() < total) {
            rc = ReceiveOverlapped(p.a, &rb, &recvOv);
            ASSERT_TRUE(rc == 0 || LastSocketError() == winerr::kIoPending);
        }
        Taken t = Take(port);
        ASSERT_TRUE(t.ok) << t.error;
        if (t.ov == &sendOv) {
            EXPECT_EQ(t.key, 22u);
            EXPECT_EQ(t.bytes, total);
            sendDone = true;
            if (received.size() < total) {
                // The receive posted above is still outstanding.
                Taken r = Take(port);
                ASSERT_TRUE(r.ok);
                ASSERT_EQ(r.ov, &recvOv);
                received.insert(received.end(), chunk, chunk + r.bytes);
            }
        } else {
            ASSERT_EQ(t.ov, &recvOv);
            EXPECT_EQ(t.key, kKey);
            ASSERT_GT(t.bytes, 0u);
            received.insert(received.end(), chunk, chunk + t.bytes);
        }
    }
    std::size_t at = 0;
    for (const auto& d : data) {
        ASSERT_EQ(std::memcmp(received.data() + at, d.data(), d.size()), 0);
        at += d.size();
    }

    // The peer closes: the receive completes successfully with 0 bytes.
    CloseSocket(p.b);
    p.b = kInvalidSocket;
    ReceiveOverlapped(p.a, &rb, &recvOv);
    Taken t = Take(port);
    EXPECT_TRUE(t.ok);
    EXPECT_EQ(t.ov, &recvOv);
    EXPECT_EQ(t.bytes, 0u);
}

TEST_F(BoundPair, SmallReceivesGetEveryByteInOrderThenThePeerClose) {
    // 300 KiB written at once and received 100 bytes at a time: the port
    // reads ahead of the small buffer, and what it read ahead comes first.
    std::vector<char> sent(300 * 1024);
    for (std::size_t i = 0; i < sent.size(); ++i) sent[i] = static_cast<char>(i * 7 + i / 251);
    std::thread writer([&] {
        SendAll(p.b, sent.data(), sent.size());
        CloseSocket(p.b);  // the end of the stream
        p.b = kInvalidSocket;
    });
    std::vector<char> received;
    char chunk[100];
    IoBuffer rb{sizeof chunk, chunk};
    Overlapped ov;
    int atOnce = 0;
    for (;;) {
        const int rc = ReceiveOverlapped(p.a, &rb, &ov);
        ASSERT_TRUE(rc == 0 || LastSocketError() == winerr::kIoPending);
        atOnce += rc == 0;
        Taken t = Take(port);
        ASSERT_TRUE(t.ok) << t.error;
        ASSERT_EQ(t.ov, &ov);
        ASSERT_LE(t.bytes, sizeof chunk);
        if (t.bytes == 0) break;
        received.insert(received.end(), chunk, chunk + t.bytes);
    }
    writer.join();
    EXPECT_EQ(received.size(), sent.size());
    EXPECT_TRUE(received == sent);
    EXPECT_GT(atOnce, 0);

    // After the peer's close a further receive reports it again.
    ASSERT_TRUE(ReceiveOverlapped(p.a, &rb, &ov) == 0 || LastSocketError() == winerr::kIoPending);
    Taken t = Take(port);
    EXPECT_TRUE(t.ok);
    EXPECT_EQ(t.bytes, 0u);
}

// Linux only: the read-ahead of the epoll port.
#if !defined(_WIN32)
TEST_F(BoundPair, ASocketThatGoesQuietGivesItsReadAheadBufferBack) {
    const std::size_t before = ReadAheadBuffersHeld();
    // One burst that fills the receive buffer exactly: the socket takes a
    // read-ahead buffer for the reads to come.
    std::vector<char> burst(2048, 'x');
    ASSERT_EQ(SendAll(p.b, burst.data(), burst.size()), 0);
    char buf[2048];
    IoBuffer rb{sizeof buf, buf};
    Overlapped ov;
    ASSERT_TRUE(ReceiveOverlapped(p.a, &rb, &ov) == 0 || LastSocketError() == winerr::kIoPending);
    Taken t = Take(port);
    ASSERT_TRUE(t.ok);
    ASSERT_EQ(t.bytes, sizeof buf);
    EXPECT_EQ(ReadAheadBuffersHeld(), before + 1);
    // Then nothing: the next receive waits, and the buffer goes back.
    ASSERT_EQ(ReceiveOverlapped(p.a, &rb, &ov), -1);
    ASSERT_EQ(LastSocketError(), winerr::kIoPending);
    EXPECT_EQ(ReadAheadBuffersHeld(), before);
    ASSERT_EQ(SendAll(p.b, "late", 4), 0);
    t = Take(port);
    ASSERT_TRUE(t.ok);
    EXPECT_EQ(t.bytes, 4u);
    EXPECT_EQ(std::memcmp(buf, "late", 4), 0);
}
#endif

// Linux only: the read-ahead of the epoll port.
#if !defined(_WIN32)
TEST_F(BoundPair, ASocketThatWasStreamingReadsItsNextBurstInOneCallYetHoldsNothingWhileQuiet) {
    const std::size_t before = ReadAheadBuffersHeld();
    char buf[2048];
    IoBuffer rb{sizeof buf, buf};
    Overlapped ov;
    std::vector<char> burst(14000, 's');
    // Reads every byte of a burst, then posts a receive that has to wait:
    // the socket gives its read-ahead buffer back.
    auto drainThenWait = [&] {
        std::size_t got = sizeof buf;  // the receive that completed already
        while (got < burst.size()) {
            ASSERT_EQ(ReceiveOverlapped(p.a, &rb, &ov, kCompleteInline), 1);
            got += ov.internalBytes;
        }
        ASSERT_EQ(got, burst.size());
        ASSERT_EQ(ReceiveOverlapped(p.a, &rb, &ov, kCompleteInline), -1);
        ASSERT_EQ(LastSocketError(), winerr::kIoPending);
        EXPECT_EQ(ReadAheadBuffersHeld(), before);
    };
    // The first burst: a receive's worth, then the rest read ahead.
    ASSERT_EQ(SendAll(p.b, burst.data(), burst.size()), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_EQ(ReceiveOverlapped(p.a, &rb, &ov, kCompleteInline), 1);
    ASSERT_EQ(ov.internalBytes, sizeof buf);
    drainThenWait();
    // The next burst reaches the waiting receive and the read-ahead buffer
    // in one read.
    ASSERT_EQ(SendAll(p.b, burst.data(), burst.size()), 0);
    Taken t = Take(port);
    ASSERT_TRUE(t.ok);
    ASSERT_EQ(t.bytes, sizeof buf);
    EXPECT_EQ(ReadAheadLeft(&ov), burst.size() - sizeof buf);
    drainThenWait();
    // A read that finds less than a receive's worth gives back the buffer
    // taken for it at once (and ends the streaming).
    ASSERT_EQ(SendAll(p.b, "quiet", 5), 0);
    t = Take(port);
    ASSERT_TRUE(t.ok);
    ASSERT_EQ(t.bytes, 5u);
    EXPECT_EQ(ReadAheadBuffersHeld(), before);
}
#endif

// Linux only: receives completed inline (kCompleteInline), which the system port queues.
#if !defined(_WIN32)
TEST_F(BoundPair, DataArrivingWhileNoReceiveWaitsIsReadByTheNextAndTheOneAfterStillWakes) {
    // A connection answering one request at a time, whose requests then
    // come while it is busy: each request reaches a receive, the waiting
    // one through the port, the one that came first at once.
    char buf[64];
    IoBuffer rb{sizeof buf, buf};
    Overlapped ov;
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        // A receive waits for the request, and the port wakes for it.
        ASSERT_EQ(ReceiveOverlapped(p.a, &rb, &ov), -1);
        ASSERT_EQ(LastSocketError(), winerr::kIoPending);
        ASSERT_EQ(SendAll(p.b, "req", 3), 0);
        Taken t = Take(port);
        ASSERT_TRUE(t.ok);
        ASSERT_EQ(t.bytes, 3u);
        // The next request arrives with no receive waiting, while a thread
        // polls the port (which finds nothing to complete).
        ASSERT_EQ(SendAll(p.b, "busy", 4), 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        t = Take(port, 50);
        ASSERT_FALSE(t.ok);
        ASSERT_EQ(t.ov, nullptr);
        ASSERT_EQ(t.error, winerr::kWaitTimeout);
        ASSERT_EQ(ReceiveOverlapped(p.a, &rb, &ov, kCompleteInline), 1);
        ASSERT_EQ(ov.internalBytes, 4u);
        EXPECT_EQ(std::memcmp(buf, "busy", 4), 0);
    }
    // And a receive that has to wait after that is still woken.
    ASSERT_EQ(ReceiveOverlapped(p.a, &rb, &ov), -1);
    ASSERT_EQ(SendAll(p.b, "last", 4), 0);
    Taken t = Take(port);
    ASSERT_TRUE(t.ok) << t.error;
    EXPECT_EQ(t.bytes, 4u);
}
#endif

// Linux only: the epoll port's own waits and read-ahead.
#if !defined(_WIN32)
TEST_F(BoundPair, AReceiveAfterAReadThatEmptiedTheSocketWaitsForItsEventInsteadOfReading) {
    // A connection that answers each request before the next comes: the
    // read that took a request left the socket empty, so the next receive
    // waits for the event of what arrives, even when that is already there
    // (its event not yet taken), and the data comes through the port.
    char buf[64];
    IoBuffer rb{sizeof buf, buf};
    Overlapped ov;
    ASSERT_EQ(ReceiveOverlapped(p.a, &rb, &ov), -1);
    for (const char* request : {"one", "two", "three"}) {
        SCOPED_TRACE(request);
        const auto n = static_cast<ssize_t>(std::strlen(request));
        ASSERT_EQ(::send(p.b, request, n, 0), n);
        Taken t = Take(port);
        ASSERT_TRUE(t.ok) << t.error;
        ASSERT_EQ(t.bytes, static_cast<std::uint32_t>(n));
        EXPECT_EQ(std::memcmp(buf, request, t.bytes), 0);
        // The next request is there before its receive is posted.
        ASSERT_EQ(::send(p.b, "next", 4, 0), 4);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ASSERT_EQ(ReceiveOverlapped(p.a, &rb, &ov, kCompleteInline), -1);
        ASSERT_EQ(LastSocketError(), winerr::kIoPending);
        t = Take(port);
        ASSERT_TRUE(t.ok) << t.error;
        ASSERT_EQ(t.bytes, 4u);
        EXPECT_EQ(std::memcmp(buf, "next", 4), 0);
        ASSERT_EQ(ReceiveOverlapped(p.a, &rb, &ov), -1);
    }
    // The peer's close behind its last bytes: the read of those bytes
    // leaves the end of the stream unread, and the next receive finds it.
    ASSERT_EQ(::send(p.b, "bye", 3, 0), 3);
    ::shutdown(p.b, SHUT_WR);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    Taken t = Take(port);
    ASSERT_TRUE(t.ok) << t.error;
    ASSERT_EQ(t.bytes, 3u);
    ASSERT_TRUE(ReceiveOverlapped(p.a, &rb, &ov) == 0 || LastSocketError() == winerr::kIoPending);
    t = Take(port, 2000);
    ASSERT_TRUE(t.ok) << t.error;
    EXPECT_EQ(t.bytes, 0u);
}

TEST_F(BoundPair, ReadAheadBytesLentInPlaceComeBackAheadOfWhatFollows) {
    const std::size_t before = ReadAheadBuffersHeld();
    ReadAheadLoan loan;
    EXPECT_FALSE(loan.Take(p.a));  // nothing read ahead yet
    // A receive that fills its buffer gives the socket a read-ahead buffer,
    // which the next receive fills.
    std::vector<char> burst(14000);
    for (std::size_t i = 0; i < burst.size(); ++i) burst[i] = static_cast<char>(i * 7);
    ASSERT_EQ(SendAll(p.b, burst.data(), burst.size()), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // all of it arrives
    char buf[2048];
    IoBuffer rb{sizeof buf, buf};
    Overlapped ov;
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(ReceiveOverlapped(p.a, &rb, &ov, kCompleteInline), 1);
        ASSERT_EQ(ov.internalBytes, sizeof buf);
    }
    const std::size_t lent = burst.size() - 2 * sizeof buf;
    ASSERT_EQ(ReadAheadLeft(&ov), lent);

    // Lent: the bytes after the receive, where they lie.
    ASSERT_TRUE(loan.Take(p.a));
    ASSERT_EQ(loan.Size(), lent);
    EXPECT_EQ(std::memcmp(loan.Data(), burst.data() + 2 * sizeof buf, lent), 0);
    EXPECT_EQ(ReadAheadBuffersHeld(), before + 1);
    // Given back after 5000 taken: the next receive starts with the rest,
    // then the socket is read again.
    loan.GiveBack(5000, &ov);
    EXPECT_EQ(ReadAheadLeft(&ov), lent - 5000);
    std::vector<char> rest;
    while (rest.size() < lent - 5000) {
        ASSERT_EQ(ReceiveOverlapped(p.a, &rb, &ov, kCompleteInline), 1);
        rest.insert(rest.end(), buf, buf + ov.internalBytes);
    }
    ASSERT_EQ(SendAll(p.b, "late", 4), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_EQ(ReceiveOverlapped(p.a, &rb, &ov, kCompleteInline), 1);
    rest.insert(rest.end(), buf, buf + ov.internalBytes);
    std::vector<char> want(burst.begin() + 2 * sizeof buf + 5000, burst.end());
    want.insert(want.end(), {'l', 'a', 't', 'e'});
    EXPECT_TRUE(rest == want);

    // A socket closed while its bytes are lent: they stay readable, and the
    // buffer goes when the loan ends.
    // (The short receive of "late" gave the buffer back: again two receives.)
    std::vector<char> more(8000, 'm');
    ASSERT_EQ(SendAll(p.b, more.data(), more.size()), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(ReceiveOverlapped(p.a, &rb, &ov, kCompleteInline), 1);
        ASSERT_EQ(ov.internalBytes, sizeof buf);
    }
    {
        ReadAheadLoan closing;
        ASSERT_TRUE(closing.Take(p.a));
        CloseSocket(p.a);
        p.a = kInvalidSocket;
        ASSERT_EQ(closing.Size(), more.size() - 2 * sizeof buf);
        EXPECT_EQ(closing.Data()[closing.Size() - 1], 'm');
        EXPECT_EQ(ReadAheadBuffersHeld(), before + 1);
    }
    EXPECT_EQ(ReadAheadBuffersHeld(), before);
}
#endif

// Linux only: the serving thread of the epoll port (the system port schedules its threads itself).
#if !defined(_WIN32)
TEST(CompletionPort, ACompletionQueuedByAServingThreadIsItsOwnNext) {
    CompletionPort port;
    ASSERT_TRUE(port.Create());
    Overlapped own;
    Overlapped other;
    std::atomic<int> otherTook{0};
    std::thread waiter([&] {
        for (;;) {
            Taken t = Take(port, kInfinite);
            if (t.key == 0) return;
            ++otherTook;
        }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the waiter sleeps
    {
        CompletionPort::ServiceThread serving(port);
        ASSERT_TRUE(port.Post(1, 77, &own));
        // The waiting thread is not woken for it: this thread takes it.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_EQ(otherTook.load(), 0);
        Taken t = Take(port);
        EXPECT_TRUE(t.ok);
        EXPECT_EQ(t.ov, &own);
    }
    // Any other thread's post wakes the waiting thread.
    ASSERT_TRUE(port.Post(1, 78, &other));
    EXPECT_TRUE([&] {
        for (int i = 0; i < 500 && otherTook.load() == 0; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return otherTook.load() == 1;
    }());
    port.Post(0, 0, nullptr);
    waiter.join();
}
#endif

TEST_F(BoundPair, LocalCloseCompletesOutstandingOperationsAndNothingAfter) {
    char buf[64];
    IoBuffer rb{sizeof buf, buf};
    Overlapped recvOv;
    ASSERT_EQ(ReceiveOverlapped(p.a, &rb, &recvOv), -1);
    ASSERT_EQ(LastSocketError(), winerr::kIoPending);
    ASSERT_EQ(CloseSocket(p.a), 0);
    const SocketHandle closed = p.a;
    p.a = kInvalidSocket;
    Taken t = Take(port);
    EXPECT_FALSE(t.ok);
    EXPECT_EQ(t.ov, &recvOv);
    EXPECT_EQ(t.key, kKey);
    EXPECT_EQ(t.error, winerr::kConnectionAborted);
    // A post on the closed handle fails at once and queues nothing.
    EXPECT_EQ(ReceiveOverlapped(closed, &rb, &recvOv), -1);
    EXPECT_EQ(LastSocketError(), winerr::kWsaEnotsock);
    SendAll(p.b, "x", 1);
    t = Take(port, 50);
    EXPECT_FALSE(t.ok);
    EXPECT_EQ(t.ov, nullptr);
    EXPECT_EQ(t.error, winerr::kWaitTimeout);
}

// Linux only: the blocks the epoll port makes for posts.
#if !defined(_WIN32)
// Closing a port with completions still queued frees the blocks the port
// made itself and never reads the callers' blocks, whose owners may have
// freed (here: overwritten) them already.
TEST(CompletionPort, CloseWithQueuedCompletionsReadsNoCallersBlock) {
    CompletionPort port;
    ASSERT_TRUE(port.Create());
    alignas(Overlapped) unsigned char storage[sizeof(Overlapped)];
    auto* ov = new (storage) Overlapped();
    ASSERT_TRUE(port.Post(1, 7, ov));
    ASSERT_TRUE(port.Post(0, 0, nullptr));
    ASSERT_TRUE(port.Post(2, 8, nullptr));
    std::memset(storage, 0xA5, sizeof storage);
    port.Close();
    EXPECT_FALSE(port.IsOpen());
    std::uint32_t bytes = 0;
    std::uintptr_t key = 0;
    Overlapped* taken = nullptr;
    EXPECT_FALSE(port.Post(0, 0, nullptr));
    EXPECT_FALSE(port.GetStatus(&bytes, &key, &taken, 0));
}
#endif

TEST(CompletionPort, PrePostedAcceptFillsTheCreatedSocketAndAddresses) {
    CompletionPort port;
    ASSERT_TRUE(port.Create());
    Listener l;
    ASSERT_TRUE(port.Associate(l.s, 9));
    const SocketHandle accepted = CreateTcpSocket();
    char addresses[2 * kAcceptAddressLength] = {};
    Overlapped ov;
    ASSERT_TRUE(AcceptOverlapped(l.s, accepted, addresses, &ov));
    const SocketHandle client = CreateTcpSocket();
    ASSERT_EQ(Connect(client, MakeAddress(LoopbackAddress(), l.port)), 0);
    Taken t = Take(port);
    ASSERT_TRUE(t.ok);
    EXPECT_EQ(t.ov, &ov);
    EXPECT_EQ(UpdateAcceptContext(accepted, l.s), 0);
    SocketAddressV4 local;
    SocketAddressV4 remote;
    AcceptAddresses(addresses, &local, &remote);
    EXPECT_EQ(PortOf(local), l.port);
    SocketAddressV4 clientLocal;
    GetSockName(client, &clientLocal);
    EXPECT_EQ(PortOf(remote), PortOf(clientLocal));
    EXPECT_EQ(remote.address, LoopbackAddress());
    // The accepted handle is the connection.
    ASSERT_EQ(SendAll(client, "hi", 2), 0);
    char buf[2];
    long got = 0;
    while (got < 2) {
        const long n = ReceiveWithin(accepted, buf + got, 2 - got, 5000);
        if (n <= 0) break;
        got += n;
    }
    EXPECT_EQ(got, 2);

    // A second accept outstanding when the listener closes completes with an error.
    const SocketHandle second = CreateTcpSocket();
    Overlapped ov2;
    ASSERT_TRUE(AcceptOverlapped(l.s, second, addresses, &ov2));
    CloseSocket(l.s);
    l.s = CreateTcpSocket();  // keep the destructor's close harmless
    t = Take(port);
    EXPECT_FALSE(t.ok);
    EXPECT_EQ(t.ov, &ov2);
    CloseSocket(second);
    CloseSocket(accepted);
    CloseSocket(client);
}

// A socket waits for readiness only while an operation waits: a send held
// up by the peer's full window and a receive with nothing to read wait at
// once, and each completes when its own side is ready, in either order and
// more than once.
TEST_F(BoundPair, ASendAndAReceiveWaitingAtOnceEachCompleteWhenTheirSideIsReady) {
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        char in[64];
        IoBuffer rb{sizeof in, in};
        Overlapped recvOv;
        ASSERT_EQ(ReceiveOverlapped(p.a, &rb, &recvOv), -1);
        ASSERT_EQ(LastSocketError(), winerr::kIoPending);

        // 16 MiB: far more than both sockets' buffers hold (4 MiB at most
        // for a send buffer, less for a receive buffer nobody reads).
        constexpr std::uint32_t kPiece = 131072;
        std::vector<char> data(kMaxSendBuffers * kPiece);
        for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7 + round);
        IoBuffer bufs[kMaxSendBuffers];
        for (std::uint32_t i = 0; i < kMaxSendBuffers; ++i)
            bufs[i] = {kPiece, data.data() + i * kPiece};
        Overlapped sendOv;
        ASSERT_EQ(SendOverlapped(p.a, bufs, kMaxSendBuffers, &sendOv), -1);
        ASSERT_EQ(LastSocketError(), winerr::kIoPending);

        // The receive's side first (round 0) or the send's (round 1).
        std::vector<char> got;
        auto drain = [&] {
            char chunk[65536];
            while (got.size() < data.size()) {
                const long n = ReceiveWithin(p.b, chunk, sizeof chunk, -1);
                ASSERT_GT(n, 0);
                got.insert(got.end(), chunk, chunk + n);
            }
        };
        auto write = [&] { ASSERT_EQ(SendAll(p.b, "ping", 4), 0); };
        std::thread reader;
        // A failed check leaves the reader waiting: closing the socket ends it.
        struct Join {
            std::thread& t;
            SocketHandle& s;
            ~Join() {
                if (!t.joinable()) return;
                CloseSocket(s);
                s = kInvalidSocket;
                t.join();
            }
        } join{reader, p.a};
        if (round == 0)
            write();
        else
            reader = std::thread(drain);
        Taken first = Take(port);
        ASSERT_TRUE(first.ok) << first.error;
        ASSERT_EQ(first.ov, round == 0 ? &recvOv : &sendOv);
        if (round == 0)
            reader = std::thread(drain);
        else
            write();
        Taken second = Take(port);
        ASSERT_TRUE(second.ok) << second.error;
        ASSERT_EQ(second.ov, round == 0 ? &sendOv : &recvOv);
        reader.join();

        const Taken& r = round == 0 ? first : second;
        const Taken& w = round == 0 ? second : first;
        EXPECT_EQ(r.bytes, 4u);
        EXPECT_EQ(std::memcmp(in, "ping", 4), 0);
        EXPECT_EQ(w.bytes, data.size());
        EXPECT_TRUE(got == data);
    }
}

// Readiness that arrives while another thread holds the socket (here, one
// sending on it without pause) is not lost: every byte the peer sends, one
// at a time, reaches the receive waiting for it.
TEST_F(BoundPair, DataArrivingWhileAnotherThreadSendsOnTheSocketReachesTheWaitingReceive) {
    std::atomic<int> received{0};
    std::atomic<bool> sendDone{false};
    Overlapped sendOv;
    std::thread server([&] {
        char in[16];
        IoBuffer rb{sizeof in, in};
        Overlapped recvOv;
        // False once the socket is closed: no completion comes for it then.
        auto post = [&] {
            return ReceiveOverlapped(p.a, &rb, &recvOv) == 0 ||
                   LastSocketError() == winerr::kIoPending;
        };
        if (!post()) return;
        for (;;) {
            Taken t = Take(port, kInfinite);
            if (t.ov == &sendOv) {
                sendDone = true;
                continue;
            }
            if (t.ov != &recvOv || !t.ok || t.bytes == 0) return;
            received += static_cast<int>(t.bytes);
            if (!post()) return;
        }
    });
    std::atomic<bool> stop{false};
    std::thread sender([&] {
        char byte = 's';
        IoBuffer sb{1, &byte};
        while (!stop) {
            sendDone = false;
            if (SendOverlapped(p.a, &sb, 1, &sendOv, kCompleteInline) == 1) continue;
            while (!sendDone && !stop) std::this_thread::yield();
        }
    });
    std::thread reader([&] {
        char sink[65536];
        while (ReceiveWithin(p.b, sink, sizeof sink, -1) > 0) {
        }
    });

    constexpr int kBytes = 3000;
    for (int i = 0; i < kBytes; ++i) {
        ASSERT_EQ(SendAll(p.b, "x", 1), 0);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (received.load() < i + 1 && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::yield();
        }
        if (received.load() < i + 1) {
            ADD_FAILURE() << "byte " << i << " never reached the waiting receive";
            break;
        }
    }
    stop = true;
    sender.join();
    CloseSocket(p.a);  // ends the receive, and the reader with the end of the stream
    p.a = kInvalidSocket;
    server.join();
    reader.join();
}

#if defined(_WIN32)
// Windows: closing the port ends the wait of a thread waiting without a
// time-out (the system does not always wake it when the handle is closed),
// and Close returns once that thread has left the port.
TEST(CompletionPort, CloseEndsTheWaitOfAThreadWaitingWithoutTimeOut) {
    auto port = std::make_unique<CompletionPort>();
    ASSERT_TRUE(port->Create());
    std::atomic<bool> left{false};
    std::atomic<bool> entered{false};
    Taken t;
    std::thread waiting([&] {
        entered = true;
        t = Take(*port, kInfinite);
        left = true;
    });
    while (!entered) std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // inside the wait by now
    port->Close();
    for (int i = 0; i < 1000 && !left; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!left) {
        ADD_FAILURE() << "the waiting thread is still waiting on the closed port";
        waiting.detach();
        return;
    }
    waiting.join();
    EXPECT_FALSE(t.ok);
    EXPECT_EQ(t.ov, nullptr);
    EXPECT_EQ(t.error, winerr::kAbandonedWait);
}
#endif

TEST(CompletionPort, NonBlockingConnectAndWritabilityWait) {
    Listener l;
    SocketHandle s = CreateTcpSocket();
    ASSERT_EQ(SetNonBlocking(s, true), 0);
    const int rc = Connect(s, MakeAddress(LoopbackAddress(), l.port));
    EXPECT_TRUE(rc == 0 || LastSocketError() == winerr::kWsaEwouldblock);
    EXPECT_EQ(WaitWritable(s, 1000), 1);
    CloseSocket(s);

    // A port nobody listens on: not writable.
    Listener gone;
    const std::uint16_t port = gone.port;
    CloseSocket(gone.s);
    gone.s = CreateTcpSocket();
    s = CreateTcpSocket();
    SetNonBlocking(s, true);
    Connect(s, MakeAddress(LoopbackAddress(), port));
    EXPECT_EQ(WaitWritable(s, 1000), 0);
    CloseSocket(s);
}

TEST(CompletionPort, BlockedAcceptWakesWhenTheListenerCloses) {
    Listener l;
    std::atomic<std::uint32_t> error{0};
    const SocketHandle listening = l.s;
    std::thread t([&] {
        const SocketHandle s = Accept(listening, nullptr);
        error = s == kInvalidSocket ? LastSocketError() : 0;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    CloseSocket(l.s);
    l.s = CreateTcpSocket();
    t.join();
    EXPECT_EQ(error.load(), winerr::kWsaEintr);
}

}  // namespace
}  // namespace zqm::platform
