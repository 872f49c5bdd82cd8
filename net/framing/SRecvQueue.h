#pragma once
// SRecvQueue: received packets of one connection waiting for the
// dispatcher, linked through the packets' own free-list links.
// Threads: any; every operation under the queue's lock.
// Owns: the queued packets (Clear gives them back to their pools).
#include <cstdint>
#include <mutex>

#include "net/framing/SPacket.h"
#include "platform/CriticalSection.h"

namespace zqm {

class SRecvQueue {
public:
    SRecvQueue() = default;
    ~SRecvQueue() { Clear(); }
    SRecvQueue(const SRecvQueue&) = delete;
    SRecvQueue& operator=(const SRecvQueue&) = delete;

    void Append(SPacket* packet);
    SPacket* Pop();  // nullptr when empty
    void Clear();
    std::uint32_t Count();

private:
    platform::CriticalSection m_lock;
    SPacket* m_head = nullptr;
    SPacket* m_tail = nullptr;
    std::uint32_t m_count = 0;
};

}  // namespace zqm
