#include "agent/transfer/SServingSession.h"

#include "net/framing/SPacket.h"

namespace zqm {

SServingSession::SServingSession(SShareList& shares, const char* baseFolder,
                                 SServeCounters* counters, SLog* log)
    : m_transfer(*this, m_transferLock, shares, baseFolder) {
    m_transfer.SetCounters(counters);
    m_transfer.SetLog(log);
}

void SServingSession::OnPacket(SPacket* packet) {
    const std::uint16_t frame = packet->FrameLength();
    // The frame length counts two bytes beyond the body, so 4 is the shortest frame that holds a
    // two-byte type code.
    if (frame < 4) return;
    const wire::MessageBody body(packet->Payload(), static_cast<std::size_t>(frame) - 2);
    if ((body.Type() & 0xFF00) == 0x0300) m_transfer.Handle(body.Data(), body.Size());
}

void SServingSession::OnSendCompleted() { m_transfer.OnSendCompleted(); }

}  // namespace zqm
