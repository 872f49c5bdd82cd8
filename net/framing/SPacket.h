#pragma once
// SPacket: one frame of the management protocol in memory, reference
// counted, with its storage inline. The frame starts at `data`: a 16-bit
// little-endian length counting its own two bytes (2..2048), then the
// payload, whose first two bytes are by convention the message type code.
//
// Three classes by capacity: SSmallPacket (32), SMediumPacket (128),
// SLargePacket (2048, also the receive buffer of a connection). Packets come
// only from their pools (net/framing/SPools.h); no message allocates.
// Threads: the reference count changes only atomically; the frame itself
// belongs to whoever holds the packet.
#include <atomic>
#include <cstdint>
#include <cstring>

namespace zqm {

inline constexpr std::uint32_t kMaxFrame = 2048;
inline constexpr std::uint32_t kMaxPayload = kMaxFrame - 2;
inline constexpr std::uint16_t NET_CLOSE = 2;
inline constexpr std::uint16_t NET_KEEPALIVE = 3;

// Aligned to 32 bytes: every packet class's size is then a multiple of 32
// and a pooled packet's header (20 bytes on a 32-bit target, 32 on a 64-bit
// one) never straddles two cache lines; on 64-bit targets this changes no
// size.
class alignas(32) SPacket {
public:
    SPacket() = default;
    virtual ~SPacket() = default;
    SPacket(const SPacket&) = delete;
    SPacket& operator=(const SPacket&) = delete;

    // Storage size of the packet's class.
    virtual std::uint32_t Capacity() const = 0;

    std::uint16_t FrameLength() const {
        std::uint16_t n;
        std::memcpy(&n, data, 2);
        return n;
    }
    void SetFrameLength(std::uint16_t n) { std::memcpy(data, &n, 2); }
    // The 16 bits after the length (meaningful only for frames of 4+ bytes).
    std::uint16_t TypeCode() const {
        std::uint16_t t;
        std::memcpy(&t, data + 2, 2);
        return t;
    }
    const char* Payload() const { return data + 2; }

    char* data = nullptr;
    std::atomic<std::int32_t> m_refs{0};
    std::int32_t m_reserved = 0;
    SPacket* m_next = nullptr;  // free-list link; also the receive queue's link
};

template <std::uint32_t N>
class SPacketOf : public SPacket {
public:
    SPacketOf() { data = m_storage; }
    std::uint32_t Capacity() const override { return N; }

private:
    alignas(8) char m_storage[N];
};

class SSmallPacket final : public SPacketOf<32> {};
class SMediumPacket final : public SPacketOf<128> {};
class SLargePacket final : public SPacketOf<kMaxFrame> {};

// Builds a frame from n payload bytes (n <= 2046) in the smallest fitting
// class: n <= 30 small, n <= 126 medium, otherwise large. Reference count 1.
// nullptr when the pool cannot grow.
SPacket* BuildPacket(const void* payload, std::uint32_t n);
// A receive buffer: a large packet with reference count 0, or nullptr.
SLargePacket* TakeReceiveBuffer();
// A packet of the smallest class that holds a received frame of the given
// length (32 and 128 bytes like BuildPacket, otherwise large), reference
// count 0; nullptr when the pool cannot grow.
SPacket* TakeFramePacket(std::uint32_t frameLength);
// Gives a packet back to the pool that matches its capacity.
void ReleasePacket(SPacket* packet);
void AddPacketRef(SPacket* packet);
// Drops one reference; the last one gives the packet back.
void DropPacketRef(SPacket* packet);

}  // namespace zqm
