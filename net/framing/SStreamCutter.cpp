#include "net/framing/SStreamCutter.h"

#include <cstring>

namespace zqm {

namespace {
void ReceiveIntoRest(SIoContext& c) {
    c.buffer.buf = c.packet->data + c.held;
    c.buffer.len = kMaxFrame - c.held;
}
}  // namespace

CutResult CutReceived(SIoContext& context, std::uint32_t k, SFrameSink& sink) {
    context.held += k;
    char* const start = context.packet->data;
    char* cursor = start;
    std::uint32_t consumed = 0;
    while (context.held >= 2) {
        std::uint16_t length;
        std::memcpy(&length, cursor, 2);
        if (length < 2 || length > kMaxFrame) return CutResult::kBadLength;
        if (context.held == length) {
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
        SLargePacket* copy = TakeReceiveBuffer();
        if (copy == nullptr) return CutResult::kNoBuffer;
        std::memcpy(copy->data, cursor, length);
        sink.OnFrame(copy);
        context.held -= length;
        consumed += length;
        cursor = start + consumed;
    }
    if (consumed > 0 && context.held > 0) std::memmove(start, cursor, context.held);
    ReceiveIntoRest(context);
    return CutResult::kReceiveNext;
}

}  // namespace zqm
