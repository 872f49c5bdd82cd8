#pragma once
// SSessionList: an SAgent's intrusive list of live connections (linked
// through SSession::m_agentPrev/m_agentNext) with a count.
// Threads: any; the list lock comes first in the engine's lock order
// (session list, connection, queue, pool). ForEach holds it while visiting.
#include <cstdint>
#include <mutex>

namespace zqm {

class SSession;

class SSessionList {
public:
    void Append(SSession* s);
    void Remove(SSession* s);
    std::uint32_t Count();

    template <class F>
    void ForEach(F&& visit) {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        for (SSession* s = m_head; s != nullptr;) {
            SSession* next = NextOf(s);
            visit(s);
            s = next;
        }
    }

private:
    static SSession* NextOf(SSession* s);

    std::recursive_mutex m_lock;
    SSession* m_head = nullptr;
    SSession* m_tail = nullptr;
    std::uint32_t m_count = 0;
};

}  // namespace zqm
