#include "agent/transfer/STransferEndpoint.h"

#include "net/session/SSession.h"
#include "platform/Socket.h"

namespace zqm {

void STransferEndpoint::Handle(const void* body, std::size_t size) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    const wire::MessageBody message(body, size);
    if (m_server.Handle(message)) return;
    m_fetcher.Handle(message);  // 0x302, 0x30D and unknown codes: nothing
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
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    m_server.Reset();
    m_fetcher.Reset();
    // The peer address is still the ended connection's: it changes only when
    // the session is used again.
    const platform::SocketAddressV4& peer = m_session.Peer();
    m_refusals.EndConnection(platform::FormatIPv4(peer.address) + ":" +
                             std::to_string(platform::PortOf(peer)));
}

bool STransferEndpoint::StartUpdateFetch(const std::string& remotePath,
                                         const std::string& localFolder,
                                         SFileFetcher::EndHandler onEnd) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return m_fetcher.StartUpdateFetch(remotePath, localFolder, std::move(onEnd));
}

}  // namespace zqm
