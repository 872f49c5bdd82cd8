#include "net/framing/SRecvQueue.h"

namespace zqm {

void SRecvQueue::Append(SPacket* packet) {
    std::lock_guard<platform::CriticalSection> guard(m_lock);
    packet->m_next = nullptr;
    if (m_tail != nullptr) m_tail->m_next = packet; else m_head = packet;
    m_tail = packet;
    ++m_count;
}

SPacket* SRecvQueue::Pop() {
    std::lock_guard<platform::CriticalSection> guard(m_lock);
    SPacket* p = m_head;
    if (p == nullptr) return nullptr;
    m_head = p->m_next;
    if (m_head == nullptr) m_tail = nullptr;
    p->m_next = nullptr;
    --m_count;
    return p;
}

void SRecvQueue::Clear() {
    std::lock_guard<platform::CriticalSection> guard(m_lock);
    while (m_head != nullptr) {
        SPacket* p = m_head;
        m_head = p->m_next;
        p->m_next = nullptr;
        ReleasePacket(p);
    }
    m_tail = nullptr;
    m_count = 0;
}

std::uint32_t SRecvQueue::Count() {
    std::lock_guard<platform::CriticalSection> guard(m_lock);
    return m_count;
}

}  // namespace zqm
