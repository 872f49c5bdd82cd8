// The receive-stream cutter on arbitrary byte streams in arbitrary splits.
// Input: two bytes that seed a random split, then the stream. The stream is
// received four ways: as much as the buffer takes each time, one byte at a
// time, random sizes up to the free rest of the buffer with a sink that stops
// the cut at random frames, and whole buffers with a sink that stops after
// every frame. As the worker does, frames a stopped cut left behind are cut
// (HoldsCompleteFrame, a cut of 0 bytes) before the next receive. A fifth
// way reads ahead as the worker does: with the buffer empty, a random stretch
// of what follows is cut where it lies (CutInPlace), what it leaves going
// through receives, and a frame the buffer has begun is completed by a
// receive of just its rest (BytesToFrameEnd), after which the buffer must be
// empty again; the sink stops at random frames. Each way
// must give exactly the frames, and the verdict on a bad length, that a plain
// reading of the stream gives, each frame in a packet that holds it (a copy
// in the smallest class), and every packet must go back to its pool.
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/FuzzCheck.h"
#include "net/framing/SPools.h"
#include "net/framing/SStreamCutter.h"

namespace {

using zqm::CutResult;
using Frames = std::vector<std::string>;

std::uint32_t SmallestClass(std::uint32_t n) {
    return n <= 32 ? 32 : n <= 128 ? 128 : zqm::kMaxFrame;
}

class Recorder final : public zqm::SFrameSink {
public:
    Recorder(zqm::fuzz::Splitter* random, bool stopEvery)
        : m_random(random), m_stopEvery(stopEvery) {}
    bool OnFrame(zqm::SPacket* packet) override {
        const std::uint16_t n = packet->FrameLength();
        ZQM_FUZZ_CHECK(n >= 2 && n <= zqm::kMaxFrame, "delivered a frame of %u bytes", n);
        ZQM_FUZZ_CHECK(packet->m_refs.load() == 0, "delivered frame holds %d references",
                       packet->m_refs.load());
        const std::uint32_t capacity = packet->Capacity();
        ZQM_FUZZ_CHECK(capacity == zqm::kMaxFrame || capacity == SmallestClass(n),
                       "a frame of %u bytes in a packet of %u", n, capacity);
        frames.emplace_back(packet->data, n);
        zqm::ReleasePacket(packet);
        if (m_stopEvery) return false;
        return m_random == nullptr || m_random->Next(3) != 1;
    }
    Frames frames;

private:
    zqm::fuzz::Splitter* m_random;
    bool m_stopEvery;
};

// The frames a plain reading finds, and whether it meets a bad length.
bool ReadPlainly(const std::uint8_t* data, std::size_t size, Frames& frames) {
    std::size_t at = 0;
    while (size - at >= 2) {
        const std::uint16_t n = static_cast<std::uint16_t>(data[at] | data[at + 1] << 8);
        if (n < 2 || n > zqm::kMaxFrame) return true;
        if (size - at < n) break;
        frames.emplace_back(reinterpret_cast<const char*>(data + at), n);
        at += n;
    }
    return false;
}

enum class Split { Whole, Bytes, Random, WholeStopping, ReadAhead };

// Receives the stream in the given split; true when the cutter reported a
// bad length.
bool Receive(const std::uint8_t* data, std::size_t size, Split split, std::uint32_t seed,
             Frames& frames) {
    zqm::SIoContext* c = zqm::TakeIoContext();
    ZQM_FUZZ_CHECK(c != nullptr, "no context");
    c->packet = zqm::TakeReceiveBuffer();
    c->buffer.buf = c->packet->data;
    c->buffer.len = zqm::kMaxFrame;
    zqm::fuzz::Splitter random(seed);
    const bool randomStops = split == Split::Random || split == Split::ReadAhead;
    Recorder sink(randomStops ? &random : nullptr, split == Split::WholeStopping);
    bool bad = false;
    std::size_t at = 0;
    // Frames a stopped cut left behind, cut before anything more is read.
    auto drain = [&] {
        while (!bad && zqm::HoldsCompleteFrame(*c)) {
            const CutResult r = zqm::CutReceived(*c, 0, sink);
            ZQM_FUZZ_CHECK(r != CutResult::kNoBuffer, "pool refused a buffer");
            bad = r == CutResult::kBadLength;
        }
    };
    while (at < size) {
        drain();
        if (bad) break;
        ZQM_FUZZ_CHECK(c->buffer.len >= 1 && c->buffer.len <= zqm::kMaxFrame, "receive room %u",
                       c->buffer.len);
        ZQM_FUZZ_CHECK(c->buffer.buf == c->packet->data + c->held,
                       "receive does not continue the held bytes");
        if (split == Split::ReadAhead && c->held == 0 && random.Next(4) != 1) {
            const std::uint32_t n =
                random.Next(static_cast<std::uint32_t>(std::min<std::size_t>(size - at, 70000)));
            std::uint32_t taken = 0;
            const CutResult r =
                zqm::CutInPlace(reinterpret_cast<const char*>(data + at), n, &taken, sink);
            ZQM_FUZZ_CHECK(r != CutResult::kNoBuffer, "pool refused a packet");
            ZQM_FUZZ_CHECK(taken <= n, "cut in place took %u of %u bytes", taken, n);
            at += taken;
            if (r == CutResult::kBadLength) {
                bad = true;
                break;
            }
            continue;
        }
        std::uint32_t k =
            static_cast<std::uint32_t>(std::min<std::size_t>(size - at, c->buffer.len));
        if (split == Split::Bytes) k = 1;
        if (split == Split::Random) k = random.Next(k);
        const std::uint32_t rest = zqm::BytesToFrameEnd(*c);
        const bool toFrameEnd = split == Split::ReadAhead && rest > 0 && rest <= k && c->held >= 2;
        if (split == Split::ReadAhead && rest > 0 && rest < k) k = rest;
        std::memcpy(c->buffer.buf, data + at, k);
        at += k;
        const CutResult r = zqm::CutReceived(*c, k, sink);
        ZQM_FUZZ_CHECK(r != CutResult::kNoBuffer, "pool refused a buffer");
        if (r == CutResult::kBadLength) {
            bad = true;
            break;
        }
        ZQM_FUZZ_CHECK(!toFrameEnd || c->held == 0,
                       "a receive to the frame's end left %u bytes held", c->held);
    }
    drain();
    zqm::GiveBackIoContext(c);
    frames = std::move(sink.frames);
    return bad;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const std::uint32_t seed = static_cast<std::uint32_t>(data[0] | data[1] << 8);
    data += 2;
    size -= 2;
    Frames expected;
    const bool expectBad = ReadPlainly(data, size, expected);
    for (Split split :
         {Split::Whole, Split::Bytes, Split::Random, Split::WholeStopping, Split::ReadAhead}) {
        Frames got;
        const bool bad = Receive(data, size, split, seed, got);
        ZQM_FUZZ_CHECK(bad == expectBad, "split %d: bad length %d, a plain reading says %d",
                       static_cast<int>(split), bad, expectBad);
        ZQM_FUZZ_CHECK(got == expected,
                       "split %d: %zu frames, a plain reading finds %zu (or they differ)",
                       static_cast<int>(split), got.size(), expected.size());
    }
    std::string report;
    ZQM_FUZZ_CHECK(zqm::SPools::Instance().AllReturned(&report), "pools: %s", report.c_str());
    return 0;
}
