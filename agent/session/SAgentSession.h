#pragma once
// SAgentSession: the agent's connection class. Every received frame's body
// goes through Route, which picks the handler family by the type code's
// high byte:
//   0x0200  update request (0x201 answered with 0x202 and the run's result)
//   0x0300  file transfer, under the session's transfer lock (0x30C ping
//           answered with 0x30D)
//   0x0400  service control          0x0500  console commands
//   0x0600  service and update-list commands, only while this process can
//           newly create the mutex "zqm_update_process_overrap" (no update
//           run anywhere on the machine); the mutex is held while the
//           command runs; otherwise the command is dropped
// Every other family, and every code a family does not know, is dropped
// without an answer; the session stays open.
//
// File transfer (both roles, see agent/transfer/STransferEndpoint.h) runs
// under the transfer lock; the send pump runs in OnSendCompleted. The
// update run fetches through the session as its SUpdateSource.
//
// Threads: Route runs where the engine runs application callbacks (the
// dispatcher thread), one body at a time per session. Owns: its transfer
// lock and its transfer state; the handlers belong to the agent service.
#include <cstddef>
#include <mutex>
#include <string>
#include <utility>

#include "agent/transfer/STransferEndpoint.h"
#include "agent/update/SUpdateSource.h"
#include "net/listen/SManagedSession.h"

namespace zqm {

class SAgentService;

class SAgentSession final : public SManagedSession, public SUpdateSource {
public:
    explicit SAgentSession(SAgentService& service);

    void OnPacket(SPacket* packet) override;
    // A frame the source sent before it closed still belongs to the fetch:
    // the fetching side takes it (file data reaches the ".update" file, a
    // file received whole is put in place); every other frame is dropped.
    void OnPacketAfterClose(SPacket* packet) override;
    // The serving side's send pump.
    void OnSendCompleted() override;
    // Routes one body (type code first) of size bytes.
    void Route(const void* body, std::size_t size);

    // The peer's IPv4 address as "%d.%d.%d.%d", first byte first.
    void PeerAddressText(char* out, std::size_t size) const;

    // Guards the transfer state; every 0x300 handler runs under it.
    std::recursive_mutex m_transferLock;

    // Both roles of file transfer on this connection.
    STransferEndpoint& Transfer() { return m_transfer; }

    // The update run's fetch, on the fetching side of the transfer.
    bool StartUpdateFetch(const std::string& remotePath, const std::string& localFolder,
                          SFileFetcher::EndHandler onEnd) override {
        return m_transfer.StartUpdateFetch(remotePath, localFolder, std::move(onEnd));
    }
    bool IsFetching() const override { return m_transfer.IsFetching(); }
    // Every source of the update run is a session of this class.
    bool JoinFetchOf(SUpdateSource& owner) override {
        return m_transfer.JoinFetchOf(static_cast<SAgentSession&>(owner).m_transfer);
    }

private:
    void HandleUpdateRequest();
    void HandleTransfer(const void* body, std::size_t size);
    void HandleServiceCommandIfNoRun(const void* body, std::size_t size);

    SAgentService& m_service;
    STransferEndpoint m_transfer;
};

}  // namespace zqm
