#include "net/session/SSessionList.h"

#include "net/session/SSession.h"

namespace zqm {

// Defined here because the header only forward-declares SSession, while ForEach needs its link.
SSession* SSessionList::NextOf(SSession* s) { return s->m_agentNext; }

void SSessionList::Append(SSession* s) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    s->m_agentNext = nullptr;
    s->m_agentPrev = m_tail;
    if (m_tail != nullptr)
        m_tail->m_agentNext = s;
    else
        m_head = s;
    m_tail = s;
    ++m_count;
}

void SSessionList::Remove(SSession* s) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (s->m_agentPrev == nullptr && m_head != s) return;  // not listed
    if (s->m_agentPrev != nullptr)
        s->m_agentPrev->m_agentNext = s->m_agentNext;
    else
        m_head = s->m_agentNext;
    if (s->m_agentNext != nullptr)
        s->m_agentNext->m_agentPrev = s->m_agentPrev;
    else
        m_tail = s->m_agentPrev;
    s->m_agentPrev = s->m_agentNext = nullptr;
    --m_count;
}

std::uint32_t SSessionList::Count() {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return m_count;
}

}  // namespace zqm
