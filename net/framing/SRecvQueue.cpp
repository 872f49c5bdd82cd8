/*
 * Passes packets from an appended list, guarded by m_lock, to a consumer's list, guarded by
 * m_consumerLock, which is walked without blocking appends. Appending and settling each raise
 * running totals, and what is held is their difference. Code that needs both locks takes the
 * consumer's first; the reverse order could deadlock.
 */
#include "net/framing/SRecvQueue.h"

#include "net/framing/PrefetchForWrite.h"

namespace zqm {

void SRecvQueue::AppendChain(SPacket* head, SPacket* tail, std::uint32_t count, std::uint32_t bytes,
                             SRecvHint* hints) {
    // The queue owns the records even when no packet comes with them, so they go back to their
    // pool here.
    if (head == nullptr) {
        GiveBackRecvHints(hints);
        return;
    }
    tail->m_next = nullptr;
    // The last record is found before locking, which keeps this walk out of the time the consumer
    // may wait.
    SRecvHint* hintTail = hints;
    while (hintTail != nullptr && hintTail->m_next != nullptr) hintTail = hintTail->m_next;
    // Raised before the packets can be popped; otherwise a quick consumer could subtract first and
    // wrap the shared count below zero.
    if (m_shared != nullptr) m_shared->fetch_add(count, std::memory_order_relaxed);
    std::lock_guard<platform::CriticalSection> guard(m_lock);
    const std::uint32_t appended = m_appended.load(std::memory_order_relaxed);
    if (m_tail != nullptr)
        m_tail->m_next = head;
    else
        m_head = head;
    m_tail = tail;
    if (hints != nullptr) {
        // Turns positions within the chain into queue positions: with 100 packets appended before,
        // records starting at 0 and 30 now start at 100 and 130.
        for (SRecvHint* h = hints; h != nullptr; h = h->m_next) h->first += appended;
        if (m_hintTail != nullptr)
            m_hintTail->m_next = hints;
        else
            m_hintHead = hints;
        m_hintTail = hintTail;
    }
    m_appendedBytes.store(m_appendedBytes.load(std::memory_order_relaxed) + bytes,
                          std::memory_order_release);
    m_appended.store(appended + count, std::memory_order_release);
}

SPacket* SRecvQueue::Pop() {
    std::uint32_t count = 0;
    std::uint32_t bytes = 0;
    SPacket* p = PopRun(1, &count, &bytes);
    if (p != nullptr) Settled(count, bytes);
    return p;
}

SPacket* SRecvQueue::PopRun(std::uint32_t max, std::uint32_t* count, std::uint32_t* bytes) {
    std::lock_guard<platform::CriticalSection> consumer(m_consumerLock);
    // Refilled only when empty, which keeps the order. A run can therefore be shorter than max:
    // with 3 packets left here and 50 appended, asking for 10 returns 3.
    if (m_taken == nullptr) {
        std::lock_guard<platform::CriticalSection> guard(m_lock);
        m_taken = m_head;
        m_head = m_tail = nullptr;
        if (m_hintHead != nullptr) {
            // Records of packets already popped may still be linked here, since they are given
            // back only by the next PrefetchTaken.
            if (m_takenHintsTail != nullptr) {
                m_takenHintsTail->m_next = m_hintHead;
            } else {
                m_takenHints = m_hintHead;
            }
            m_takenHintsTail = m_hintTail;
            m_hintHead = m_hintTail = nullptr;
        }
    }
    // Must come before m_takenAt advances, because it takes that as the position of the run's
    // first packet.
    PrefetchTaken(max);
    SPacket* head = m_taken;
    SPacket* last = nullptr;
    std::uint32_t n = 0;
    std::uint32_t b = 0;
    for (SPacket* p = head; p != nullptr && n < max; p = p->m_next) {
        last = p;
        ++n;
        b += p->Capacity();
    }
    if (last != nullptr) {
        m_taken = last->m_next;
        last->m_next = nullptr;
    }
    m_takenAt += n;
    *count = n;
    *bytes = b;
    return head;
}

void SRecvQueue::PrefetchTaken(std::uint32_t max) {
    // Positions compare by their difference, so that they may wrap.
    auto before = [](std::uint32_t a, std::uint32_t b) {
        // For example, 4294967290 comes before 5: the difference is -11 as a signed number.
        return static_cast<std::int32_t>(a - b) < 0;
    };
    SRecvHint* h = m_takenHints;
    // A record starting at 100 with 30 packets is passed once m_takenAt reaches 130.
    while (h != nullptr && !before(m_takenAt, h->first + h->count)) {
        SRecvHint* next = h->m_next;
        // Unlinked first, because GiveBackRecvHints would also return the records after it, which
        // are still needed.
        h->m_next = nullptr;
        GiveBackRecvHints(h);
        h = next;
    }
    m_takenHints = h;
    if (h == nullptr) m_takenHintsTail = nullptr;
    const std::uint32_t end = m_takenAt + max;
    for (; h != nullptr && before(h->first, end); h = h->m_next) {
        // Starts partway into a record when an earlier run ended inside it: first 100 and
        // m_takenAt 112 give index 12.
        std::uint32_t i = before(h->first, m_takenAt) ? m_takenAt - h->first : 0;
        for (; i < h->count && before(h->first + i, end); ++i) {
            // The header is written (links), the frame's first bytes read.
            char* p = reinterpret_cast<char*>(h->packets[i]);
            PrefetchForWrite(p);
            __builtin_prefetch(p + sizeof(SPacket), 0);
        }
    }
}

void SRecvQueue::Settled(std::uint32_t count, std::uint32_t bytes) {
    // Interlocked: a run is settled after the consumer's lock is left.
    m_poppedBytes.fetch_add(bytes, std::memory_order_release);
    m_popped.fetch_add(count, std::memory_order_release);
    if (m_shared != nullptr) m_shared->fetch_sub(count, std::memory_order_relaxed);
}

void SRecvQueue::Clear() {
    std::lock_guard<platform::CriticalSection> consumer(m_consumerLock);
    std::lock_guard<platform::CriticalSection> guard(m_lock);
    std::uint32_t n = 0;
    std::uint32_t bytes = 0;
    for (SPacket** list : {&m_taken, &m_head}) {
        while (*list != nullptr) {
            SPacket* p = *list;
            *list = p->m_next;
            p->m_next = nullptr;
            bytes += p->Capacity();
            ReleasePacket(p);
            ++n;
        }
    }
    m_tail = nullptr;
    GiveBackRecvHints(m_takenHints);
    GiveBackRecvHints(m_hintHead);
    m_takenHints = m_takenHintsTail = nullptr;
    m_hintHead = m_hintTail = nullptr;
    // Skips the positions of the dropped packets, so that records appended later still line up
    // with their packets.
    m_takenAt += n;
    // Counts only the packets released here; a run popped earlier stays held until its own Settled
    // call.
    Settled(n, bytes);
}

std::uint32_t SRecvQueue::Count() {
    // Popped first: a count read between the two loads can only be too high
    // (never wraps below zero).
    const std::uint32_t popped = m_popped.load(std::memory_order_acquire);
    return m_appended.load(std::memory_order_acquire) - popped;
}

std::uint32_t SRecvQueue::BytesHeld() {
    // Loaded in the same order as in Count, for the same reason.
    const std::uint32_t popped = m_poppedBytes.load(std::memory_order_acquire);
    return m_appendedBytes.load(std::memory_order_acquire) - popped;
}

}  // namespace zqm
