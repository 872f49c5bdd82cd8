#include "net/framing/SRecvQueue.h"

namespace zqm {

void SRecvQueue::AppendChain(SPacket* head, SPacket* tail, std::uint32_t count,
                             std::uint32_t bytes) {
    if (head == nullptr) return;
    tail->m_next = nullptr;
    if (m_shared != nullptr) m_shared->fetch_add(count, std::memory_order_relaxed);
    std::lock_guard<platform::CriticalSection> guard(m_lock);
    if (m_tail != nullptr) m_tail->m_next = head; else m_head = head;
    m_tail = tail;
    m_appendedBytes.store(m_appendedBytes.load(std::memory_order_relaxed) + bytes,
                          std::memory_order_release);
    m_appended.store(m_appended.load(std::memory_order_relaxed) + count, std::memory_order_release);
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
    if (m_taken == nullptr) {
        std::lock_guard<platform::CriticalSection> guard(m_lock);
        m_taken = m_head;
        m_head = m_tail = nullptr;
    }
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
    *count = n;
    *bytes = b;
    return head;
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
    Settled(n, bytes);
}

std::uint32_t SRecvQueue::Count() {
    // Popped first: a count read between the two loads can only be too high
    // (never wraps below zero).
    const std::uint32_t popped = m_popped.load(std::memory_order_acquire);
    return m_appended.load(std::memory_order_acquire) - popped;
}

std::uint32_t SRecvQueue::BytesHeld() {
    const std::uint32_t popped = m_poppedBytes.load(std::memory_order_acquire);
    return m_appendedBytes.load(std::memory_order_acquire) - popped;
}

}  // namespace zqm
