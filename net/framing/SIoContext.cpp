/*
 * Hands out pooled operation contexts and takes them back with whatever they still hold. The pools
 * do not reconstruct an element between uses, so each take function resets what an earlier user
 * may have left, and each give-back first lets go of the packets or socket in the context.
 */
#include "net/framing/SIoContext.h"

#include "net/framing/SPools.h"

namespace zqm {

bool SSendContext::Add(SPacket* p) {
    if (count >= kMaxBuffers) return false;
    // The entry points into the packet's own storage, so the packet must outlive the send. No
    // reference is added here, yet GiveBackSendContext drops one per frame: the caller hands one
    // over with each accepted frame and keeps it on false.
    buffers[count].len = p->FrameLength();
    buffers[count].buf = p->data;
    packets[count] = p;
    total += p->FrameLength();
    ++count;
    return true;
}

SIoContext* TakeIoContext() {
    SIoContext* c = SPools::Instance().ioContexts.Take();
    if (c == nullptr) return nullptr;
    c->overlapped = platform::Overlapped{};
    c->operation = 0;
    c->held = 0;
    c->buffer = platform::IoBuffer{};
    c->packet = nullptr;
    return c;
}

void GiveBackIoContext(SIoContext* c) {
    // A receive buffer has reference count 0, so DropPacketRef would not release it. Whoever keeps
    // the buffer must null this field first.
    if (c->packet != nullptr) {
        ReleasePacket(c->packet);
        c->packet = nullptr;
    }
    SPools::Instance().ioContexts.GiveBack(c);
}

SSendContext* TakeSendContext() {
    SSendContext* c = SPools::Instance().sendContexts.Take();
    if (c == nullptr) return nullptr;
    c->overlapped = platform::Overlapped{};
    c->operation = IO_SEND_COMPLETED;
    c->sent = 0;
    c->total = 0;
    c->count = 0;
    return c;
}

void GiveBackSendContext(SSendContext* c) {
    for (std::uint32_t i = 0; i < c->count; ++i) {
        DropPacketRef(c->packets[i]);
        c->packets[i] = nullptr;
    }
    c->count = 0;
    c->total = 0;
    c->sent = 0;
    SPools::Instance().sendContexts.GiveBack(c);
}

SAcceptContext* TakeAcceptContext() {
    SAcceptContext* c = SPools::Instance().acceptContexts.Take();
    if (c == nullptr) return nullptr;
    c->overlapped = platform::Overlapped{};
    c->operation = IO_ACCEPT_COMPLETED;
    c->accepted = platform::kInvalidSocket;
    c->listening = platform::kInvalidSocket;
    c->descriptor = nullptr;
    return c;
}

void GiveBackAcceptContext(SAcceptContext* c) {
    // A caller that keeps the accepted connection must reset this field first, or its socket is
    // closed here.
    if (c->accepted != platform::kInvalidSocket) {
        platform::CloseSocket(c->accepted);
        c->accepted = platform::kInvalidSocket;
    }
    SPools::Instance().acceptContexts.GiveBack(c);
}

}  // namespace zqm
