/*
 * Picks a pool by size for each new packet and, on release, finds that pool again from the
 * packet's capacity. A built packet starts with one reference, the others with none, so their
 * holder must add a reference before dropping one.
 */
#include "net/framing/SPacket.h"

#include "net/framing/SPools.h"

namespace zqm {

SPacket* BuildPacket(const void* payload, std::uint32_t n) {
    SPools& pools = SPools::Instance();
    SPacket* p;
    // The length bytes count too: 30 payload bytes make a 32-byte frame and fill a small packet,
    // while 31 need a medium one.
    if (n <= 30) {
        p = pools.small.Take();
    } else if (n <= 126) {
        p = pools.medium.Take();
    } else {
        p = pools.large.Take();
    }
    if (p == nullptr) return nullptr;
    p->m_refs.store(1, std::memory_order_relaxed);
    p->m_reserved = 0;
    // memcpy must not get a null pointer even for zero bytes, so an empty payload skips it.
    if (n > 0) std::memcpy(p->data + 2, payload, n);
    p->SetFrameLength(static_cast<std::uint16_t>(n + 2));
    return p;
}

SLargePacket* TakeReceiveBuffer() {
    SLargePacket* p = SPools::Instance().large.Take();
    if (p == nullptr) return nullptr;
    p->m_refs.store(0, std::memory_order_relaxed);
    p->m_reserved = 0;
    return p;
}

SPacket* TakeFramePacket(std::uint32_t frameLength) {
    SPools& pools = SPools::Instance();
    SPacket* p;
    // Here the length already includes its own two bytes, hence 32 where BuildPacket compares with
    // 30.
    if (frameLength <= 32) {
        p = pools.small.Take();
    } else if (frameLength <= 128) {
        p = pools.medium.Take();
    } else {
        p = pools.large.Take();
    }
    if (p == nullptr) return nullptr;
    p->m_refs.store(0, std::memory_order_relaxed);
    p->m_reserved = 0;
    return p;
}

void ReleasePacket(SPacket* packet) {
    SPools& pools = SPools::Instance();
    switch (packet->Capacity()) {
        case 32:
            pools.small.GiveBack(static_cast<SSmallPacket*>(packet));
            break;
        case 128:
            pools.medium.GiveBack(static_cast<SMediumPacket*>(packet));
            break;
        default:
            pools.large.GiveBack(static_cast<SLargePacket*>(packet));
            break;
    }
}

void AddPacketRef(SPacket* packet) { packet->m_refs.fetch_add(1, std::memory_order_relaxed); }

void DropPacketRef(SPacket* packet) {
    // fetch_sub returns the old value, so 1 means this was the last reference.
    if (packet->m_refs.fetch_sub(1, std::memory_order_acq_rel) == 1) ReleasePacket(packet);
}

}  // namespace zqm
