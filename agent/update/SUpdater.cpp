#include "agent/update/SUpdater.h"

#include <string>

#include "agent/protocol/ManagementMessages.h"
#include "agent/update/SUpdateSource.h"
#include "net/engine/SAgentNetwork.h"
#include "net/session/SAgent.h"

namespace zqm {

void SUpdater::BroadcastFlag(std::uint8_t flag) {
    const auto body = wire::ByteMessage(wire::kUpdateFlag, flag);
    m_network->Broadcast(body.data(), static_cast<std::uint32_t>(body.size()));
}

std::uint8_t SUpdater::StartUpdateRun(const char* address) {
    // The fetch is a dialogue of small requests and answers: without
    // no-delay each request would wait for the delayed acknowledgement of
    // the last. Set as the connection is made, before it is registered.
    constexpr bool kNoDelay = true;
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        if (m_session != nullptr || m_network == nullptr) return kRunNotStarted;
        if (CreateGlobalMutex(kRunMutex, false, m_runMutex) != kGlobalMutexCreated)
            return kRunMutexExists;

        SManagedSession* session = nullptr;
        if (address != nullptr) {
            session = m_network->Connect(address, kSourcePort, kNoDelay);
        } else {
            for (int i = 0; i < m_list.ServerCount() && session == nullptr; ++i) {
                const SUpdateServerInfo& server = m_list.Server(i);
                session = m_network->Connect(server.host, static_cast<std::uint16_t>(server.port),
                                             kNoDelay);
            }
        }
        if (session == nullptr) {
            m_runMutex.Release();
            m_network->m_engineLog.Write("update run not started: no connection to %s",
                                         address != nullptr ? address : "the update servers");
            return kRunNotStarted;
        }
        m_session = session;
        m_source = m_sourceOf(session);
        m_network->m_engineLog.Write("update run started from %s:%u, %d items", session->m_hostName,
                                     static_cast<unsigned>(session->m_port), m_list.UpdateCount());
        BroadcastFlag(1);
        m_remaining = m_list.UpdateCount();
    }
    NextUpdateItem();
    return kRunStarted;
}

void SUpdater::NextUpdateItem() {
    SUpdateSource* source = nullptr;
    std::string remotePath;
    std::string localFolder;
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        if (m_session == nullptr) return;
        while (m_remaining > 0 && source == nullptr) {
            --m_remaining;
            if (m_remaining >= m_list.UpdateCount()) continue;
            const SUpdateInfo& item = m_list.UpdateItem(m_remaining);
            m_network->m_engineLog.Write("update item %s: %s -> %s", item.key, item.remotePath,
                                         item.localFolder);
            source = m_source;
            remotePath = item.remotePath;
            localFolder = item.localFolder;
        }
        if (source == nullptr) {
            m_session->CloseSocket(kCloseSendFailed, 0);
            m_session = nullptr;
            m_source = nullptr;
            EndRun("every item done");
            return;
        }
    }
    // The fetch starts outside the updater lock: a fetch that ends calls
    // this under the session's transfer lock, so the two locks are only
    // ever taken in that order.
    if (!source->StartUpdateFetch(remotePath, localFolder,
                                  [this](const SFetchSummary&) { NextUpdateItem(); })) {
        m_network->m_engineLog.Write(
            "update item %s: the connection is still fetching; item passed over",
            remotePath.c_str());
        NextUpdateItem();
    }
}

void SUpdater::EndRun(const char* why) {
    BroadcastFlag(0);
    m_runMutex.Release();
    m_network->m_engineLog.Write("update run ended: %s", why);
}

bool SUpdater::UpdateInProgress() {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return m_source != nullptr && m_source->IsFetching();
}

void SUpdater::UpdateSessionClosed(SManagedSession* session) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (session == nullptr || session != m_session) return;
    m_session = nullptr;
    m_source = nullptr;
    EndRun("the connection to the source ended");
}

}  // namespace zqm
