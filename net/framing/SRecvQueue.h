#pragma once
// SRecvQueue: received packets of one connection waiting for the
// dispatcher, linked through the packets' own free-list links.
// The worker appends under the queue's lock (a whole receive's frames at
// once); the dispatcher pops from a list of its own, which it refills by
// taking everything appended so far in one go, so the two threads meet at
// the lock once per batch instead of once per packet.
// The dispatcher may take a run of packets at once (PopRun); they count as
// held until it has handled them and calls Settled, so what a connection
// holds never looks smaller than the packets it still pins.
// Beside its packets a queue keeps the records of their addresses that the
// worker filled while gathering them (SRecvHint); PopRun prefetches the run
// it is about to walk from them, so the packets' lines are fetched together
// instead of one link at a time. Packets without such records are walked
// all the same.
// A queue may share a count of held packets with the other connections of
// its agent (ShareCount): every append, pop, settle and clear changes it too.
// Threads: any; AppendChain under the queue's lock, Pop and PopRun under the
// consumer's lock (then briefly the queue's), Clear under both; Settled
// from any thread.
// Owns: the queued packets and their address records (Clear gives them back
// to their pools).
#include <atomic>
#include <cstdint>
#include <mutex>

#include "net/framing/SPacket.h"
#include "net/framing/SRecvHint.h"
#include "platform/CriticalSection.h"

namespace zqm {

class SRecvQueue {
public:
    SRecvQueue() = default;
    ~SRecvQueue() {
        m_shared = nullptr;  // the agent may be gone; its count no longer matters
        Clear();
    }
    SRecvQueue(const SRecvQueue&) = delete;
    SRecvQueue& operator=(const SRecvQueue&) = delete;

    // Appends a chain of count packets linked through m_next, whose
    // capacities add up to bytes, with the records of their addresses
    // (linked through m_next, positions counted from the chain's start; may
    // be nullptr or cover only part of the chain). The queue takes both.
    void AppendChain(SPacket* head, SPacket* tail, std::uint32_t count, std::uint32_t bytes,
                     SRecvHint* hints = nullptr);
    SPacket* Pop();  // nullptr when empty
    // Takes up to max packets from the head at once, as a chain linked
    // through m_next (nullptr when empty); *count and *bytes tell how many
    // and their capacities. They count as held until Settled(count, bytes).
    SPacket* PopRun(std::uint32_t max, std::uint32_t* count, std::uint32_t* bytes);
    void Settled(std::uint32_t count, std::uint32_t bytes);
    void Clear();
    std::uint32_t Count();
    // Storage the queued packets hold (the sum of their capacities).
    std::uint32_t BytesHeld();
    // The count of held packets shared with other queues (set while the
    // queue is empty, before the connection receives; nullptr: none).
    void ShareCount(std::atomic<std::uint32_t>* shared) { m_shared = shared; }

private:
    // Prefetches the packets at positions [m_takenAt, m_takenAt + max) that
    // the taken records know, giving back the records already passed.
    void PrefetchTaken(std::uint32_t max);

    std::atomic<std::uint32_t>* m_shared = nullptr;
    platform::CriticalSection m_lock;  // the appended list
    SPacket* m_head = nullptr;
    SPacket* m_tail = nullptr;
    SRecvHint* m_hintHead = nullptr;
    SRecvHint* m_hintTail = nullptr;
    std::atomic<std::uint32_t> m_appended{0};
    std::atomic<std::uint32_t> m_appendedBytes{0};
    // The consumer's list, taken over from the appended list; kept on a
    // cache line of its own.
    alignas(64) platform::CriticalSection m_consumerLock;
    SPacket* m_taken = nullptr;
    // The address records taken over with the packets, and the position
    // (in appended packets) of m_taken's first packet.
    SRecvHint* m_takenHints = nullptr;
    SRecvHint* m_takenHintsTail = nullptr;
    std::uint32_t m_takenAt = 0;
    std::atomic<std::uint32_t> m_popped{0};
    std::atomic<std::uint32_t> m_poppedBytes{0};
};

}  // namespace zqm
