#include "net/framing/SSendQueue.h"

namespace zqm {

bool SSendQueue::AppendLocked(SPacket* packet) {
    SSendLink* link = SPools::Instance().links.Take();
    if (link == nullptr) return false;
    link->packet = packet;
    link->m_next = nullptr;
    if (m_tail != nullptr)
        m_tail->m_next = link;
    else
        m_head = link;
    m_tail = link;
    m_bytes += packet->FrameLength();
    m_held += packet->Capacity();
    ++m_count;
    return true;
}

void SSendQueue::MoveToBatchLocked(SSendContext* batch) {
    const std::uint32_t before = batch->total;
    while (m_head != nullptr && batch->count < SSendContext::kMaxBuffers) {
        SSendLink* link = m_head;
        batch->Add(link->packet);
        m_held -= link->packet->Capacity();
        m_head = link->m_next;
        if (m_head == nullptr) m_tail = nullptr;
        --m_count;
        link->packet = nullptr;
        SPools::Instance().links.GiveBack(link);
    }
    m_bytes -= batch->total - before;
}

SSendContext* SSendQueue::BatchWithLocked(SPacket* packet) {
    SSendContext* batch = TakeSendContext();
    if (batch == nullptr) {
        DropPacketRef(packet);
        return nullptr;
    }
    // With nothing queued the packet needs no link. Otherwise it joins the tail first to keep the
    // order, and stays queued itself if 128 older frames fill the batch.
    if (m_head == nullptr) {
        batch->Add(packet);
        return batch;
    }
    if (!AppendLocked(packet)) {
        GiveBackSendContext(batch);
        DropPacketRef(packet);
        return nullptr;
    }
    MoveToBatchLocked(batch);
    return batch;
}

std::uint32_t SSendQueue::Append(SPacket* packet, std::uint32_t* held) {
    std::lock_guard<platform::CriticalSection> guard(m_lock);
    if (!AppendLocked(packet)) DropPacketRef(packet);
    if (held != nullptr) *held = m_held;
    return m_bytes;
}

SSendContext* SSendQueue::EnqueueCoalesced(SPacket* packet) {
    std::lock_guard<platform::CriticalSection> guard(m_lock);
    // With 1000 bytes queued, a 400-byte frame waits (1400), while a 460-byte one reaches 1460 and
    // yields a batch.
    if (m_bytes + packet->FrameLength() < kCoalesceThreshold) {
        if (!AppendLocked(packet)) DropPacketRef(packet);
        return nullptr;
    }
    return BatchWithLocked(packet);
}

SSendContext* SSendQueue::EnqueueImmediate(SPacket* packet) {
    std::lock_guard<platform::CriticalSection> guard(m_lock);
    return BatchWithLocked(packet);
}

SSendContext* SSendQueue::TakeIfFull() {
    std::lock_guard<platform::CriticalSection> guard(m_lock);
    if (m_bytes < kCoalesceThreshold || m_head == nullptr) return nullptr;
    SSendContext* batch = TakeSendContext();
    // Without a context the queue stays untouched, so a later call can still take the frames.
    if (batch != nullptr) MoveToBatchLocked(batch);
    return batch;
}

SSendContext* SSendQueue::TakeAny() {
    std::lock_guard<platform::CriticalSection> guard(m_lock);
    if (m_head == nullptr) return nullptr;
    SSendContext* batch = TakeSendContext();
    if (batch != nullptr) MoveToBatchLocked(batch);
    return batch;
}

void SSendQueue::Clear() {
    std::lock_guard<platform::CriticalSection> guard(m_lock);
    while (m_head != nullptr) {
        SSendLink* link = m_head;
        m_head = link->m_next;
        DropPacketRef(link->packet);
        link->packet = nullptr;
        SPools::Instance().links.GiveBack(link);
    }
    m_tail = nullptr;
    m_bytes = 0;
    m_held = 0;
    m_count = 0;
}

std::uint32_t SSendQueue::QueuedBytes() {
    std::lock_guard<platform::CriticalSection> guard(m_lock);
    return m_bytes;
}

std::uint32_t SSendQueue::HeldBytes() {
    std::lock_guard<platform::CriticalSection> guard(m_lock);
    return m_held;
}

std::uint32_t SSendQueue::Count() {
    std::lock_guard<platform::CriticalSection> guard(m_lock);
    return m_count;
}

}  // namespace zqm
