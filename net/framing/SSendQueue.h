#pragma once
// SSendQueue: the frames of one connection waiting to be sent, and the
// batching of them into gathered sends (SSendContext, at most 128 frames).
// With coalescing a send starts only once 1460 bytes are waiting.
// Besides the frame bytes (what coalescing and the send pump count) it
// keeps the storage its packets take (their capacities), which the send
// path's bound counts: a 4-byte frame still takes a 32-byte packet, so a
// peer that has many small answers queued holds far more memory than their
// frame bytes.
// Threads: every operation runs under the queue's own lock, which is taken
// after the connection's lock and before the pool locks.
// Owns: one reference of every queued packet, and its links.
#include <cstdint>
#include <mutex>

#include "net/framing/SIoContext.h"
#include "net/framing/SPools.h"
#include "platform/CriticalSection.h"

namespace zqm {

inline constexpr std::uint32_t kCoalesceThreshold = 1460;

class SSendQueue {
public:
    SSendQueue() = default;
    ~SSendQueue() { Clear(); }
    SSendQueue(const SSendQueue&) = delete;
    SSendQueue& operator=(const SSendQueue&) = delete;

    // Queues the packet; returns the queued bytes (unchanged, and the
    // packet's reference dropped, when no link can be taken). *held, when
    // given, receives the storage held afterwards.
    std::uint32_t Append(SPacket* packet, std::uint32_t* held = nullptr);
    // Queues below the threshold; at or above it returns a batch of the
    // queued frames (oldest first) and this one.
    SSendContext* EnqueueCoalesced(SPacket* packet);
    // Always returns a batch: this frame alone, or the oldest queued frames.
    SSendContext* EnqueueImmediate(SPacket* packet);
    // A batch of up to 128 frames when at least 1460 bytes are queued.
    SSendContext* TakeIfFull();
    // A batch of up to 128 frames when anything is queued.
    SSendContext* TakeAny();
    // Drops the reference of every queued packet.
    void Clear();

    std::uint32_t QueuedBytes();
    // The capacities of the queued packets.
    std::uint32_t HeldBytes();
    std::uint32_t Count();
    bool Empty() { return Count() == 0; }

private:
    bool AppendLocked(SPacket* packet);
    void MoveToBatchLocked(SSendContext* batch);
    // A batch of what is queued (up to 128 frames) followed by the packet.
    SSendContext* BatchWithLocked(SPacket* packet);

    platform::CriticalSection m_lock;
    SSendLink* m_head = nullptr;
    SSendLink* m_tail = nullptr;
    std::uint32_t m_bytes = 0;
    std::uint32_t m_held = 0;
    std::uint32_t m_count = 0;
};

}  // namespace zqm
