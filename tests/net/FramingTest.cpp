// Packets, pools, the receive-stream cutting and the send queue.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "net/framing/SPools.h"
#include "net/framing/SRecvQueue.h"
#include "net/framing/SSendQueue.h"
#include "net/framing/SStreamCutter.h"

namespace zqm {
namespace {

class Framing : public ::testing::Test {
protected:
    void TearDown() override {
        std::string report;
        EXPECT_TRUE(SPools::Instance().AllReturned(&report)) << report;
    }
};

std::vector<char> Frame(std::uint16_t length, char fill) {
    std::vector<char> f(length, fill);
    std::memcpy(f.data(), &length, 2);
    return f;
}

TEST_F(Framing, BuildPacketChoosesTheSmallestClass) {
    struct Case {
        std::uint32_t n;
        std::uint32_t capacity;
    } cases[] = {{0, 32}, {30, 32}, {31, 128}, {126, 128}, {127, 2048}, {2046, 2048}};
    for (const Case& c : cases) {
        std::vector<char> payload(c.n, 'p');
        SPacket* p = BuildPacket(payload.data(), c.n);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->Capacity(), c.capacity) << c.n;
        EXPECT_EQ(p->FrameLength(), c.n + 2) << c.n;
        EXPECT_EQ(p->m_refs.load(), 1);
        if (c.n > 0) {
            EXPECT_EQ(std::memcmp(p->Payload(), payload.data(), c.n), 0);
        }
        AddPacketRef(p);
        DropPacketRef(p);
        DropPacketRef(p);  // the last reference gives it back
    }
}

TEST_F(Framing, PoolsGrowByBlocksOf1024AndNeverShrink) {
    SPool<SIoContext> pool;
    std::vector<SIoContext*> taken;
    for (int i = 0; i < 1025; ++i) taken.push_back(pool.Take());
    EXPECT_EQ(pool.Blocks(), 2u);
    EXPECT_EQ(pool.Total(), 2048u);
    EXPECT_EQ(pool.FreeCount(), 1023u);
    for (SIoContext* c : taken) pool.GiveBack(c);
    EXPECT_EQ(pool.Total(), 2048u);
    EXPECT_EQ(pool.FreeCount(), 2048u);
    // A pool that cannot grow still hands out what it has, then nothing.
    pool.SetGrowthFails(true);
    for (SIoContext*& c : taken) c = pool.Take();
    std::vector<SIoContext*> more;
    for (int i = 0; i < 1023; ++i) more.push_back(pool.Take());
    EXPECT_EQ(std::count(more.begin(), more.end(), nullptr), 0);
    EXPECT_EQ(pool.Take(), nullptr);
    EXPECT_EQ(pool.Blocks(), 2u);
    for (SIoContext* c : taken) pool.GiveBack(c);
    for (SIoContext* c : more) pool.GiveBack(c);
    SPool<SIoContext> empty;
    empty.SetGrowthFails(true);
    EXPECT_EQ(empty.Take(), nullptr);
}

// Records delivered frames (and gives them back).
class Recorder final : public SFrameSink {
public:
    bool OnFrame(SPacket* packet) override {
        frames.emplace_back(packet->data, packet->data + packet->FrameLength());
        packets.push_back(packet);
        capacities.push_back(packet->Capacity());
        ReleasePacket(packet);
        return frames.size() < stopAfter;
    }
    std::vector<std::vector<char>> frames;
    std::vector<SPacket*> packets;
    std::vector<std::uint32_t> capacities;
    std::size_t stopAfter = ~std::size_t{0};
};

struct Receiver {
    SIoContext* c = TakeIoContext();
    Receiver() {
        c->packet = TakeReceiveBuffer();
        c->buffer.buf = c->packet->data;
        c->buffer.len = kMaxFrame;
    }
    ~Receiver() { GiveBackIoContext(c); }
    // Writes bytes where the socket would and runs the cutter.
    CutResult Receive(const std::vector<char>& bytes, Recorder& r) {
        EXPECT_LE(bytes.size(), c->buffer.len);
        std::memcpy(c->buffer.buf, bytes.data(), bytes.size());
        return CutReceived(*c, static_cast<std::uint32_t>(bytes.size()), r);
    }
};

std::vector<char> Concat(std::initializer_list<std::vector<char>> parts) {
    std::vector<char> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// A packet handed from a worker to the dispatcher is first touched there
// through its header (class, link, count): on one cache line, that is one
// load from the other core, not two.
TEST_F(Framing, EveryPooledPacketsHeaderLiesOnOneCacheLine) {
    constexpr std::uintptr_t kLine = 64;
    for (std::uint32_t length : {4u, 64u, 1024u}) {
        std::vector<SPacket*> taken;
        for (int i = 0; i < 2100; ++i) {  // more than one block of every class
            SPacket* p = TakeFramePacket(length);
            ASSERT_NE(p, nullptr);
            taken.push_back(p);
        }
        int straddling = 0;
        for (SPacket* p : taken) {
            const auto at = reinterpret_cast<std::uintptr_t>(p);
            const auto end = reinterpret_cast<std::uintptr_t>(&p->m_next + 1);  // the last field
            if (at / kLine != (end - 1) / kLine) ++straddling;
        }
        EXPECT_EQ(straddling, 0) << "frame length " << length;
        for (SPacket* p : taken) ReleasePacket(p);
    }
}

TEST_F(Framing, CuttingTheReceiveStream) {
    const auto a = Frame(10, 'a');
    const auto b = Frame(300, 'b');
    const auto c = Frame(100, 'c');
    const std::vector<char> half(c.begin(), c.begin() + 50);
    const std::vector<char> rest(c.begin() + 50, c.end());
    struct Case {
        const char* name;
        std::vector<std::vector<char>> receives;
        std::vector<std::vector<char>> frames;
        CutResult result;
        std::uint32_t held;
    } cases[] = {
        {"one byte is held", {{'\x05'}}, {}, CutResult::kReceiveNext, 1},
        {"two frames and half a third",
         {Concat({a, b, half})},
         {a, b},
         CutResult::kReceiveNext,
         50},
        {"the half frame completes with the next receive",
         {Concat({a, b, half}), rest},
         {a, b, c},
         CutResult::kReceiveNext,
         0},
        {"a split length prefix",
         {{a[0]}, std::vector<char>(a.begin() + 1, a.end())},
         {a},
         CutResult::kReceiveNext,
         0},
        {"a frame of 2048 bytes",
         {Frame(2048, 'x')},
         {Frame(2048, 'x')},
         CutResult::kReceiveNext,
         0},
        {"a frame of length 2", {Frame(2, 0)}, {Frame(2, 0)}, CutResult::kReceiveNext, 0},
        {"length 0", {{0, 0, 1, 2}}, {}, CutResult::kBadLength, 4},
        {"length 1", {{1, 0, 1, 2}}, {}, CutResult::kBadLength, 4},
        {"length 2049 after a good frame",
         {Concat({a, {1, 8, 0, 0}})},
         {a},
         CutResult::kBadLength,
         4},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Receiver rx;
        Recorder rec;
        CutResult result = CutResult::kReceiveNext;
        for (const auto& bytes : k.receives) result = rx.Receive(bytes, rec);
        EXPECT_EQ(result, k.result);
        ASSERT_EQ(rec.frames.size(), k.frames.size());
        for (std::size_t i = 0; i < k.frames.size(); ++i) EXPECT_EQ(rec.frames[i], k.frames[i]);
        EXPECT_EQ(rx.c->held, k.held);
        if (result == CutResult::kReceiveNext) {
            EXPECT_EQ(rx.c->buffer.buf, rx.c->packet->data + k.held);
            EXPECT_EQ(rx.c->buffer.len, kMaxFrame - k.held);
        }
    }
}

TEST_F(Framing, ABufferEndingOnAFrameBoundaryOrStartingWithALargeFrameIsHandedOverWithoutCopy) {
    Receiver rx;
    Recorder rec;
    SLargePacket* original = rx.c->packet;
    ASSERT_EQ(rx.Receive(Frame(2048, 'z'), rec), CutResult::kReceiveNext);
    ASSERT_EQ(rec.packets.size(), 1u);
    EXPECT_EQ(rec.packets[0], original);
    EXPECT_NE(rx.c->packet, original);

    // After copies, a large last frame is moved to the start and handed
    // over; a small one is copied like the others and the buffer kept.
    Receiver rx2;
    Recorder rec2;
    SLargePacket* buffer = rx2.c->packet;
    ASSERT_EQ(rx2.Receive(Concat({Frame(6, 'a'), Frame(200, 'b')}), rec2), CutResult::kReceiveNext);
    ASSERT_EQ(rec2.packets.size(), 2u);
    EXPECT_NE(rec2.packets[0], buffer);
    EXPECT_EQ(rec2.packets[1], buffer);
    EXPECT_EQ(rec2.frames[1], Frame(200, 'b'));
    EXPECT_NE(rx2.c->packet, buffer);

    Receiver rx4;
    Recorder rec4;
    buffer = rx4.c->packet;
    ASSERT_EQ(rx4.Receive(Concat({Frame(6, 'a'), Frame(128, 'b')}), rec4), CutResult::kReceiveNext);
    EXPECT_EQ(rec4.frames, (std::vector<std::vector<char>>{Frame(6, 'a'), Frame(128, 'b')}));
    EXPECT_EQ(rec4.capacities, (std::vector<std::uint32_t>{32, 128}));
    EXPECT_EQ(rx4.c->packet, buffer);
    EXPECT_EQ(rx4.c->held, 0u);
    EXPECT_EQ(rx4.c->buffer.buf, buffer->data);
    EXPECT_EQ(rx4.c->buffer.len, kMaxFrame);

    // A large frame at the start with no more than its length behind it is
    // handed over in the buffer, what follows moving to a fresh one; behind
    // a longer rest, or when small, it is copied out.
    struct Case {
        const char* name;
        std::vector<std::vector<char>> frames;
        std::vector<char> tail;  // part of a frame left held
        bool firstInBuffer;
    } cases[] = {
        {"two frames of 1 KiB", {Frame(1024, 'a'), Frame(1024, 'b')}, {}, true},
        {"a rest as long as the frame", {Frame(600, 'a'), Frame(300, 'b')}, {3, 1, 'c'}, true},
        {"a rest longer than the frame", {Frame(300, 'a'), Frame(310, 'b')}, {20, 0, 'c'}, false},
        {"a medium frame", {Frame(128, 'a'), Frame(40, 'b')}, {}, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Receiver rx3;
        Recorder rec3;
        SLargePacket* first = rx3.c->packet;
        std::vector<char> bytes;
        for (const auto& f : k.frames) bytes.insert(bytes.end(), f.begin(), f.end());
        bytes.insert(bytes.end(), k.tail.begin(), k.tail.end());
        ASSERT_EQ(rx3.Receive(bytes, rec3), CutResult::kReceiveNext);
        EXPECT_EQ(rec3.frames, k.frames);
        EXPECT_EQ(rec3.packets[0] == first, k.firstInBuffer);
        EXPECT_EQ(rx3.c->held, k.tail.size());
        EXPECT_EQ(std::vector<char>(rx3.c->packet->data, rx3.c->packet->data + rx3.c->held),
                  k.tail);
        EXPECT_EQ(rx3.c->buffer.buf, rx3.c->packet->data + k.tail.size());
    }
}

TEST_F(Framing, CopiesTakeTheSmallestPacketAndAStoppedCutLeavesTheRestForTheNext) {
    Receiver rx;
    Recorder rec;
    rec.stopAfter = 2;
    const auto all = Concat({Frame(32, 'a'), Frame(33, 'b'), Frame(300, 'c'), Frame(8, 'd')});
    ASSERT_EQ(rx.Receive(all, rec), CutResult::kReceiveNext);
    ASSERT_EQ(rec.frames.size(), 2u);
    EXPECT_EQ(rx.c->held, 308u);  // moved to the start of the buffer
    EXPECT_EQ(rx.c->buffer.buf, rx.c->packet->data + 308);
    EXPECT_TRUE(HoldsCompleteFrame(*rx.c));
    rec.stopAfter = ~std::size_t{0};
    ASSERT_EQ(CutReceived(*rx.c, 0, rec), CutResult::kReceiveNext);
    EXPECT_FALSE(HoldsCompleteFrame(*rx.c));
    ASSERT_EQ(rec.frames.size(), 4u);
    EXPECT_EQ(rec.frames[2], Frame(300, 'c'));
    EXPECT_EQ(rec.frames[3], Frame(8, 'd'));
    // The large frame started the buffer with less behind it: handed over in
    // it; the short last frame was copied.
    EXPECT_EQ(rec.capacities, (std::vector<std::uint32_t>{32, 128, kMaxFrame, 32}));
    rx.Receive({10, 0, 1}, rec);  // part of a frame is not one
    EXPECT_FALSE(HoldsCompleteFrame(*rx.c));
}

SPacket* Sized(std::uint16_t frameLength) {
    std::vector<char> payload(frameLength - 2, 'q');
    return BuildPacket(payload.data(), frameLength - 2);
}

TEST_F(Framing, SendQueueCoalescesAt1460Bytes) {
    SSendQueue q;
    SPacket* first = Sized(1000);
    EXPECT_EQ(q.EnqueueCoalesced(first), nullptr);
    EXPECT_EQ(q.EnqueueCoalesced(Sized(400)), nullptr);
    EXPECT_EQ(q.QueuedBytes(), 1400u);
    EXPECT_EQ(q.TakeIfFull(), nullptr);

    SSendQueue q2;
    EXPECT_EQ(q2.EnqueueCoalesced(Sized(1000)), nullptr);
    SPacket* last = Sized(460);
    SSendContext* batch = q2.EnqueueCoalesced(last);
    ASSERT_NE(batch, nullptr);
    EXPECT_EQ(batch->count, 2u);
    EXPECT_EQ(batch->total, 1460u);
    EXPECT_EQ(batch->buffers[0].len, 1000u);
    EXPECT_EQ(batch->packets[1], last);
    EXPECT_EQ(batch->buffers[1].buf, last->data);
    EXPECT_EQ(q2.QueuedBytes(), 0u);
    EXPECT_TRUE(q2.Empty());
    GiveBackSendContext(batch);

    // A frame of 1460 bytes or more on an empty queue leaves alone.
    batch = q2.EnqueueCoalesced(Sized(2048));
    ASSERT_NE(batch, nullptr);
    EXPECT_EQ(batch->count, 1u);
    GiveBackSendContext(batch);
}

TEST_F(Framing, SendQueueBatchesHoldAtMost128Frames) {
    SSendQueue q;
    std::vector<SPacket*> sent;
    for (int i = 0; i < 200; ++i) {
        SPacket* p = Sized(4);
        sent.push_back(p);
        q.Append(p);
    }
    EXPECT_EQ(q.QueuedBytes(), 800u);
    SSendContext* batch = q.TakeAny();
    ASSERT_NE(batch, nullptr);
    EXPECT_EQ(batch->count, 128u);
    for (int i = 0; i < 128; ++i) EXPECT_EQ(batch->packets[i], sent[i]);
    EXPECT_EQ(q.Count(), 72u);
    EXPECT_EQ(q.QueuedBytes(), 72u * 4);
    GiveBackSendContext(batch);

    // Immediate: the new frame goes behind the queued ones.
    batch = q.EnqueueImmediate(Sized(6));
    ASSERT_NE(batch, nullptr);
    EXPECT_EQ(batch->count, 73u);
    EXPECT_EQ(batch->buffers[72].len, 6u);
    GiveBackSendContext(batch);
    EXPECT_EQ(q.TakeAny(), nullptr);

    for (int i = 0; i < 5; ++i) q.Append(Sized(400));
    batch = q.TakeIfFull();
    ASSERT_NE(batch, nullptr);
    EXPECT_EQ(batch->count, 5u);
    GiveBackSendContext(batch);

    for (int i = 0; i < 3; ++i) q.Append(Sized(100));
    q.Clear();
    EXPECT_EQ(q.Count(), 0u);
    EXPECT_EQ(q.QueuedBytes(), 0u);
}

// A chain of n frames as a worker hands it over, with the records of its
// first `hinted` packets' addresses (as far as the pool gave records).
struct Chain {
    SPacket* head = nullptr;
    SPacket* tail = nullptr;
    std::uint32_t count = 0;
    std::uint32_t bytes = 0;
    SRecvHint* hints = nullptr;
};

Chain MakeChain(std::uint32_t n, std::uint32_t hinted, std::vector<SPacket*>& order) {
    Chain c;
    SRecvHint* last = nullptr;
    for (std::uint32_t i = 0; i < n; ++i) {
        SPacket* p = Sized(4);
        order.push_back(p);
        if (c.tail != nullptr)
            c.tail->m_next = p;
        else
            c.head = p;
        c.tail = p;
        c.bytes += p->Capacity();
        if (i < hinted) {
            if (last == nullptr || last->count == SRecvHint::kSlots) {
                SRecvHint* h = TakeRecvHint();
                h->first = i;
                if (last != nullptr)
                    last->m_next = h;
                else
                    c.hints = h;
                last = h;
            }
            last->packets[last->count++] = p;
        }
        ++c.count;
    }
    return c;
}

// The dispatcher pops what the workers appended, in order, whether their
// chains came with address records, with some or none; the records go back
// to their pool as the walk passes them, and with a clear.
TEST_F(Framing, TheReceiveQueueWalksChainsInOrderAndGivesBackTheirAddressRecords) {
    SPool<SRecvHint>& hints = SPools::Instance().hints;
    auto recordsOut = [&] { return hints.Total() - hints.FreeCount(); };
    SRecvQueue q;
    std::vector<SPacket*> order;
    std::vector<SPacket*> popped;
    auto popAll = [&](std::uint32_t run) {
        std::uint32_t count = 0;
        std::uint32_t bytes = 0;
        while (SPacket* p = q.PopRun(run, &count, &bytes)) {
            for (; p != nullptr; p = p->m_next) popped.push_back(p);
            q.Settled(count, bytes);
        }
    };
    for (const auto& [n, hinted] :
         std::vector<std::pair<std::uint32_t, std::uint32_t>>{{40, 40}, {5, 0}, {50, 30}, {1, 1}}) {
        Chain c = MakeChain(n, hinted, order);
        q.AppendChain(c.head, c.tail, c.count, c.bytes, c.hints);
    }
    EXPECT_EQ(recordsOut(), 4u);  // 2 + 0 + 1 + 1
    std::uint32_t count = 0;
    std::uint32_t bytes = 0;
    SPacket* run = q.PopRun(35, &count, &bytes);
    for (SPacket* p = run; p != nullptr; p = p->m_next) popped.push_back(p);
    q.Settled(count, bytes);
    EXPECT_EQ(count, 35u);
    run = q.PopRun(1, &count, &bytes);  // passes the first record (packets 0 to 29)
    popped.push_back(run);
    q.Settled(count, bytes);
    EXPECT_EQ(recordsOut(), 3u);
    popAll(7);
    EXPECT_EQ(popped, order);
    EXPECT_EQ(q.Count(), 0u);
    EXPECT_EQ(recordsOut(), 0u);  // the last walk, finding nothing, passed them all

    // A clear drops packets and records; the chains after it are walked
    // and their records given back as before.
    std::vector<SPacket*> cleared;
    Chain c = MakeChain(45, 45, cleared);
    q.AppendChain(c.head, c.tail, c.count, c.bytes, c.hints);
    run = q.PopRun(10, &count, &bytes);
    for (SPacket* p = run; p != nullptr;) {
        SPacket* next = p->m_next;
        ReleasePacket(p);
        p = next;
    }
    q.Settled(count, bytes);
    q.Clear();
    EXPECT_EQ(recordsOut(), 0u);
    std::vector<SPacket*> after;
    c = MakeChain(31, 31, after);
    q.AppendChain(c.head, c.tail, c.count, c.bytes, c.hints);
    popped.clear();
    popAll(64);
    EXPECT_EQ(popped, after);
    EXPECT_EQ(recordsOut(), 0u);
    for (SPacket* p : order) ReleasePacket(p);
    for (SPacket* p : after) ReleasePacket(p);
}

TEST_F(Framing, SharedPacketsLiveUntilTheirLastReference) {
    SPacket* shared = Sized(4);
    SSendQueue a;
    SSendQueue b;
    AddPacketRef(shared);
    a.Append(shared);
    AddPacketRef(shared);
    b.Append(shared);
    DropPacketRef(shared);  // the builder's own reference
    EXPECT_EQ(shared->m_refs.load(), 2);
    a.Clear();
    EXPECT_EQ(shared->m_refs.load(), 1);
    b.Clear();
}

}  // namespace
}  // namespace zqm
