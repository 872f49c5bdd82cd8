/*
 * Puts the serving and the fetching side behind one lock, so that a message, a send completion, a
 * reset and the start of a fetch cannot overlap on a connection.
 */
#include "agent/transfer/STransferEndpoint.h"

namespace zqm {

void STransferEndpoint::Handle(const void* body, std::size_t size) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    const wire::MessageBody message(body, size);
    // The server is asked first and reports whether it took the message; only what it leaves goes
    // to the fetcher.
    if (m_server.Handle(message)) return;
    m_fetcher.Handle(message);  // 0x302, 0x30D and unknown codes: nothing
}

void STransferEndpoint::OnSendCompleted() {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    m_server.SendFileChunks();
}

void STransferEndpoint::Reset() {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    m_server.Reset();
    m_fetcher.Reset();
}

bool STransferEndpoint::StartUpdateFetch(const std::string& remotePath, const std::string& localFolder,
                                         SFileFetcher::EndHandler onEnd) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return m_fetcher.StartUpdateFetch(remotePath, localFolder, std::move(onEnd));
}

}  // namespace zqm
