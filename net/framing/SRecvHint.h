#pragma once
// SRecvHint: the addresses of up to 30 received packets in the order a
// connection's receive queue holds them, so that the dispatcher can ask for
// the next packets' memory all at once before it walks the queue's links:
// a packet a worker has just filled lies in that worker's cache, and
// walking a chain of them one link at a time pays that distance once per
// packet, one after another. Only addresses to prefetch: a queue whose
// hints are missing (none could be taken) works the same, only slower.
// Records are pooled (SPools::hints) and linked through m_next: a worker
// fills them while it gathers a chain, the queue keeps them beside its
// packets, the dispatcher gives them back once it has passed them.
// Threads: a record belongs to one owner at a time, like a packet.
#include <cstdint>

#include "net/framing/SPacket.h"

namespace zqm {

struct SRecvHint {
    static constexpr std::uint32_t kSlots = 30;

    SPacket* packets[kSlots] = {};
    // Position of packets[0] in the queue's order: within its chain while a
    // worker fills it, the queue's count of appended packets once appended.
    std::uint32_t first = 0;
    std::uint32_t count = 0;
    SRecvHint* m_next = nullptr;  // free-list link; also the chain's link
};

// A cleared record, or nullptr when the pool cannot grow.
SRecvHint* TakeRecvHint();
// Gives back a record and every record linked after it.
void GiveBackRecvHints(SRecvHint* hints);

}  // namespace zqm
