#include "agent/session/SAgentSession.h"

#include <cstdio>

#include "agent/protocol/ManagementMessages.h"
#include "agent/session/SAgentService.h"
#include "agent/update/SUpdater.h"
#include "common/fs/WorkingDirectory.h"
#include "common/named/GlobalObjects.h"
#include "net/framing/SPacket.h"

namespace zqm {

namespace {
constexpr const char* kUpdateProcessMutex = "zqm_update_process_overrap";
}

// m_transfer receives a reference to m_transferLock, so the lock must stay declared before it:
// built earlier, destroyed later.
SAgentSession::SAgentSession(SAgentService& service)
    : m_service(service), m_transfer(*this, m_transferLock, service.Shares(), WorkingDirectory()) {
    m_transfer.SetLog(&service.m_engineLog);
}

void SAgentSession::OnSendCompleted() { m_transfer.OnSendCompleted(); }

void SAgentSession::OnPacket(SPacket* packet) {
    const std::uint16_t frame = packet->FrameLength();
    // The frame length includes its own two bytes. A smaller value would wrap to a huge size in
    // the subtraction below; a frame of 4 gives a 2-byte body.
    if (frame < 2) return;
    Route(packet->Payload(), static_cast<std::size_t>(frame) - 2);
}

void SAgentSession::OnPacketAfterClose(SPacket* packet) {
    const std::uint16_t frame = packet->FrameLength();
    if (frame < 2 || !m_transfer.IsFetching()) return;
    const wire::MessageBody message(packet->Payload(), static_cast<std::size_t>(frame) - 2);
    if (!message.Holds(wire::kTypeSize) || (message.Type() & 0xFF00) != 0x0300) return;
    m_transfer.HandleFetched(packet->Payload(), message.Size());
}

void SAgentSession::Route(const void* body, std::size_t size) {
    const wire::MessageBody message(body, size);
    if (!message.Holds(wire::kTypeSize)) return;
    switch (message.Type() & 0xFF00) {
        case 0x0200:
            if (message.Type() == wire::kUpdateRequest) HandleUpdateRequest();
            break;
        case 0x0300:
            HandleTransfer(body, size);
            break;
        case 0x0400:
            m_service.ServiceCommands().HandleServiceControl(body, size);
            break;
        case 0x0500:
            m_service.ConsoleCommands().HandleConsoleCommand(*this, body, size);
            break;
        case 0x0600:
            HandleServiceCommandIfNoRun(body, size);
            break;
        default:
            break;
    }
}

void SAgentSession::PeerAddressText(char* out, std::size_t size) const {
    // The address is kept in network order: its first byte is the first
    // number of the dotted text.
    const auto* a = reinterpret_cast<const unsigned char*>(&Peer().address);
    std::snprintf(out, size, "%d.%d.%d.%d", a[0], a[1], a[2], a[3]);
}

void SAgentSession::HandleUpdateRequest() {
    char address[16] = {};
    PeerAddressText(address, sizeof address);
    const std::uint8_t result = m_service.Updater().StartUpdateRun(address);
    const auto answer = wire::ByteMessage(wire::kUpdateResult, result);
    SendData(answer.data(), static_cast<std::uint32_t>(answer.size()));
}

void SAgentSession::HandleTransfer(const void* body, std::size_t size) {
    m_transfer.Handle(body, size);
}

void SAgentSession::HandleServiceCommandIfNoRun(const void* body, std::size_t size) {
    GlobalMutexHolder probe;
    // Any result but a newly created mutex drops the command, a failed creation included.
    if (CreateGlobalMutex(kUpdateProcessMutex, false, probe) != kGlobalMutexCreated) return;
    m_service.ServiceCommands().HandleServiceCommand(body, size);
}

}  // namespace zqm
