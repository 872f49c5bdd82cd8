#include "net/framing/SRecvQueue.h"

namespace zqm {

void SRecvQueue::AppendChain(SPacket* head, SPacket* tail, std::uint32_t count,
                             std::uint32_t bytes) {
    if (head == nullptr) return;
    tail->m_next = nullptr;
    std::lock_guard<platform::CriticalSection> guard(m_lock);
    if (m_tail != nullptr) m_tail->m_next = head; else m_head = head;
    m_tail = tail;
    m_appendedBytes.store(m_appendedBytes.load(std::memory_order_relaxed) + bytes,
                          std::memory_order_release);
    m_appended.store(m_appended.load(std::memory_order_relaxed) + count, std::memory_order_release);
}

SPacket* SRecvQueue::Pop() {
    std::lock_guard<platform::CriticalSection> consumer(m_consumerLock);
    if (m_taken == nullptr) {
        std::lock_guard<platform::CriticalSection> guard(m_lock);
        m_taken = m_head;
        m_head = m_tail = nullptr;
    }
    SPacket* p = m_taken;
    if (p == nullptr) return nullptr;
    m_taken = p->m_next;
    p->m_next = nullptr;
    m_poppedBytes.store(m_poppedBytes.load(std::memory_order_relaxed) + p->Capacity(),
                        std::memory_order_release);
    m_popped.store(m_popped.load(std::memory_order_relaxed) + 1, std::memory_order_release);
    return p;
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
    m_poppedBytes.store(m_poppedBytes.load(std::memory_order_relaxed) + bytes,
                        std::memory_order_release);
    m_popped.store(m_popped.load(std::memory_order_relaxed) + n, std::memory_order_release);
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
