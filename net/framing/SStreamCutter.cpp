#include "net/framing/SStreamCutter.h"

#include <cstring>

namespace zqm {

namespace {
// Frames above this length are held in large packets (as TakeFramePacket
// chooses); shorter ones are copied into packets of their size.
constexpr std::uint32_t kLargestMediumFrame = 128;

// Copies one frame out of the receive buffer. Frames are mostly short, and
// for those 16-byte moves (the last one overlapping) beat the string
// instruction the compiler would pick for a length it cannot see.
inline void CopyFrame(char* to, const char* from, std::uint32_t n) {
    if (n < 16) {
        std::memcpy(to, from, n);
        return;
    }
    std::uint32_t i = 0;
    for (; i + 16 <= n; i += 16) std::memcpy(to + i, from + i, 16);
    if (i < n) std::memcpy(to + n - 16, from + n - 16, 16);
}

// The 16-bit length that starts a frame, and whether the protocol allows it.
inline std::uint16_t LengthAt(const char* at) {
    std::uint16_t length;
    std::memcpy(&length, at, 2);
    return length;
}
inline bool BadLength(std::uint16_t length) { return length < 2 || length > kMaxFrame; }

void ReceiveIntoRest(SIoContext& c) {
    c.buffer.buf = c.packet->data + c.held;
    c.buffer.len = kMaxFrame - c.held;
}
}  // namespace

CutResult CutReceived(SIoContext& context, std::uint32_t k, SFrameSink& sink) {
    context.held += k;
    char* start = context.packet->data;
    char* cursor = start;
    std::uint32_t consumed = 0;
    while (context.held >= 2) {
        const std::uint16_t length = LengthAt(cursor);
        if (BadLength(length)) return CutResult::kBadLength;
        // A large frame that ends the buffer is handed over in it. A short
        // one is copied out like the frames before it: the buffer then takes
        // the next receive while its lines are still in this core's cache,
        // and the frame holds 32 or 128 bytes instead of 2048.
        if (context.held == length && length > kLargestMediumFrame) {
            SLargePacket* fresh = TakeReceiveBuffer();
            if (fresh == nullptr) return CutResult::kNoBuffer;
            if (consumed > 0) std::memmove(start, cursor, length);
            SLargePacket* full = context.packet;
            context.packet = fresh;
            context.held = 0;
            ReceiveIntoRest(context);
            sink.OnFrame(full);
            return CutResult::kReceiveNext;
        }
        if (context.held < length) {
            if (consumed > 0) {
                std::memmove(start, cursor, context.held);
                consumed = 0;  // the rest now starts the buffer
            }
            break;
        }
        // A large frame at the buffer's start with no more than its own
        // length behind it: the buffer itself is handed over and what
        // follows moves to a fresh buffer, fewer bytes than copying the
        // frame out would move.
        if (consumed == 0 && length > kLargestMediumFrame && context.held - length <= length) {
            SLargePacket* fresh = TakeReceiveBuffer();
            if (fresh == nullptr) return CutResult::kNoBuffer;
            context.held -= length;
            std::memcpy(fresh->data, start + length, context.held);
            SLargePacket* full = context.packet;
            context.packet = fresh;
            start = cursor = fresh->data;
            if (!sink.OnFrame(full)) break;
            continue;
        }
        SPacket* copy = TakeFramePacket(length);
        if (copy == nullptr) return CutResult::kNoBuffer;
        CopyFrame(copy->data, cursor, length);
        context.held -= length;
        consumed += length;
        cursor = start + consumed;
        if (!sink.OnFrame(copy)) break;
    }
    if (consumed > 0 && context.held > 0) std::memmove(start, cursor, context.held);
    ReceiveIntoRest(context);
    return CutResult::kReceiveNext;
}

CutResult CutInPlace(const char* data, std::uint32_t n, std::uint32_t* taken, SFrameSink& sink) {
    std::uint32_t at = 0;
    CutResult result = CutResult::kReceiveNext;
    while (n - at >= 2) {
        const std::uint16_t length = LengthAt(data + at);
        if (BadLength(length)) {
            result = CutResult::kBadLength;
            break;
        }
        if (n - at < length) break;
        SPacket* copy = TakeFramePacket(length);
        if (copy == nullptr) {
            result = CutResult::kNoBuffer;
            break;
        }
        CopyFrame(copy->data, data + at, length);
        at += length;
        if (!sink.OnFrame(copy)) break;
    }
    *taken = at;
    return result;
}

std::uint32_t BytesToFrameEnd(const SIoContext& context) {
    if (context.held == 0) return 0;
    if (context.held < 2) return 2 - context.held;
    const std::uint16_t length = LengthAt(context.packet->data);
    // A bad length (or a frame already whole) is the cutter's to find.
    if (BadLength(length) || length <= context.held) return 0;
    return length - context.held;
}

bool HoldsCompleteFrame(const SIoContext& context) {
    if (context.held < 2) return false;
    const std::uint16_t length = LengthAt(context.packet->data);
    return BadLength(length) || context.held >= length;
}

}  // namespace zqm
