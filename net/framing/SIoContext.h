#pragma once
// Overlapped operation contexts of the engine, all pooled:
// SIoContext (receives, and events posted to the dispatcher), SSendContext
// (one gathered send of up to 128 frames: a "batch"), SAcceptContext (one
// pre-posted accept). Each begins with the platform Overlapped block
// followed by the operation code, so a completed Overlapped pointer leads
// back to its context and its code.
// Threads: a context belongs to exactly one owner at a time (a pool, a
// posted operation, or the thread handling its completion).
#include <cstdint>

#include "net/framing/SPacket.h"
#include "platform/CompletionPort.h"
#include "platform/Socket.h"

namespace zqm {

class SAgent;

enum IoOperation : std::uint32_t {
    IO_RECV_COMPLETED = 1,
    IO_SEND_COMPLETED = 2,
    IO_DISPATCH = 3,
    IO_SEND_NOTIFY = 4,
    IO_DISCONNECT = 5,
    IO_ACCEPT_COMPLETED = 6,
    // The factory's Connected callback for an accepted connection, run on
    // the dispatcher like every other application callback.
    IO_CONNECTED = 7,
    // Sends the dispatcher handed over to the workers, for a worker to post
    // (see SWorker::Send); the connection's own event, not a pooled context.
    IO_SEND_START = 8,
};

struct SOverlappedOp {
    platform::Overlapped overlapped;
    std::uint32_t operation = 0;

    static SOverlappedOp* From(platform::Overlapped* ov) {
        return reinterpret_cast<SOverlappedOp*>(ov);
    }
};

struct SIoContext : SOverlappedOp {
    SIoContext* m_next = nullptr;
    std::uint32_t held = 0;          // received bytes the buffer holds
    platform::IoBuffer buffer;       // the free rest of the receive buffer
    SLargePacket* packet = nullptr;  // receive buffer; none for posted events
};

struct SSendContext : SOverlappedOp {
    static constexpr std::uint32_t kMaxBuffers = 128;

    SSendContext() { operation = IO_SEND_COMPLETED; }
    // Adds a frame; refused when the batch already holds 128.
    bool Add(SPacket* p);

    SSendContext* m_next = nullptr;
    std::uint32_t sent = 0;
    std::uint32_t total = 0;
    std::uint32_t count = 0;
    platform::IoBuffer buffers[kMaxBuffers];
    SPacket* packets[kMaxBuffers] = {};
};

struct SAcceptDescriptor {
    bool rearm = false;
    std::uint32_t factoryArgument = 0;
    SAgent* agent = nullptr;
};

struct SAcceptContext : SOverlappedOp {
    SAcceptContext() { operation = IO_ACCEPT_COMPLETED; }

    SAcceptContext* m_next = nullptr;
    char addresses[2 * platform::kAcceptAddressLength] = {};
    platform::SocketHandle accepted = platform::kInvalidSocket;
    platform::SocketHandle listening = platform::kInvalidSocket;
    SAcceptDescriptor* descriptor = nullptr;
};

// An I/O context from its pool, reset (operation 0, no buffer), or nullptr.
SIoContext* TakeIoContext();
// Gives the context back; its receive buffer (if any) goes to the large pool.
void GiveBackIoContext(SIoContext* c);
// A batch with its counters at 0, or nullptr.
SSendContext* TakeSendContext();
// Drops one reference of each frame, zeroes the counters, gives it back.
void GiveBackSendContext(SSendContext* c);
SAcceptContext* TakeAcceptContext();
void GiveBackAcceptContext(SAcceptContext* c);

}  // namespace zqm
