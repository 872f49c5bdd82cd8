#include "agent/transfer/STransferEndpoint.h"

#include "net/session/SSession.h"
#include "platform/Socket.h"

namespace zqm {

template <class Step>
void STransferEndpoint::Locked(Step step) {
    for (;;) {
        std::recursive_mutex* owner = m_fetcher.LaneOwnerLock();
        if (owner == nullptr) {
            std::lock_guard<std::recursive_mutex> guard(m_lock);
            if (m_fetcher.LaneOwnerLock() != nullptr) continue;  // joined meanwhile
            step();
            return;
        }
        std::scoped_lock both(m_lock, *owner);
        if (m_fetcher.LaneOwnerLock() != owner) continue;  // left meanwhile
        step();
        return;
    }
}

void STransferEndpoint::Handle(const void* body, std::size_t size) {
    Locked([&] {
        const wire::MessageBody message(body, size);
        if (m_server.Handle(message)) return;
        m_fetcher.Handle(message);  // 0x302, 0x30D and unknown codes: nothing
    });
}

void STransferEndpoint::HandleFetched(const void* body, std::size_t size) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    m_fetcher.Handle(wire::MessageBody(body, size));
}

void STransferEndpoint::OnSendCompleted() {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    m_server.SendFileChunks();
}

void STransferEndpoint::Reset() {
    Locked([&] {
        m_server.Reset();
        m_fetcher.Reset();
        // The peer address is still the ended connection's: it changes only
        // when the session is used again.
        const platform::SocketAddressV4& peer = m_session.Peer();
        m_refusals.EndConnection(platform::FormatIPv4(peer.address) + ":" +
                                 std::to_string(platform::PortOf(peer)));
    });
}

bool STransferEndpoint::StartUpdateFetch(const std::string& remotePath,
                                         const std::string& localFolder,
                                         SFileFetcher::EndHandler onEnd) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return m_fetcher.StartUpdateFetch(remotePath, localFolder, std::move(onEnd));
}

}  // namespace zqm

namespace zqm {

bool STransferEndpoint::JoinFetchOf(STransferEndpoint& owner) {
    if (&owner == this) return false;
    std::scoped_lock both(m_lock, owner.m_lock);
    // Checked under the lock that Reset takes: a connection that has ended
    // is never attached after its reset.
    if (!m_session.IsOpen()) return false;
    m_fetcher.JoinAsLane(owner.m_fetcher, owner.m_lock);
    return true;
}

}  // namespace zqm
