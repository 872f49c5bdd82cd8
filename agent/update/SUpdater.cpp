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
    std::vector<SUpdateSource*> helpers;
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
        // More connections to the same source, for the files of the
        // listings; the run goes on with as many as open.
        for (int i = 1; i < m_fetchSessions; ++i) {
            SManagedSession* helper =
                m_network->Connect(session->m_hostName, session->m_port, kNoDelay);
            if (helper == nullptr) {
                m_network->m_engineLog.Write(
                    "update run: fetch connection %d of %d to %s:%u not opened", i + 1,
                    m_fetchSessions, session->m_hostName, static_cast<unsigned>(session->m_port));
                break;
            }
            m_helpers.push_back(helper);
            helpers.push_back(m_sourceOf(helper));
        }
        m_network->m_engineLog.Write("update run started from %s:%u, %d items", session->m_hostName,
                                     static_cast<unsigned>(session->m_port), m_list.UpdateCount());
        BroadcastFlag(1);
        m_remaining = m_list.UpdateCount();
    }
    // Joined outside the updater lock: joining takes the transfer locks,
    // which are taken before the updater lock everywhere else.
    for (SUpdateSource* helper : helpers) helper->JoinFetchOf(*m_source);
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
            CloseHelpers();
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

void SUpdater::CloseHelpers() {
    for (SManagedSession* helper : m_helpers) helper->CloseSocket(kCloseSendFailed, 0);
    m_helpers.clear();
}

void SUpdater::EndRun(const char* why) {
    // The machine's run mutex goes back before the run's end is told: a
    // manager that starts the next agent's run on that flag finds it free.
    m_runMutex.Release();
    BroadcastFlag(0);
    m_network->m_engineLog.Write("update run ended: %s", why);
}

bool SUpdater::UpdateInProgress() {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return m_source != nullptr && m_source->IsFetching();
}

void SUpdater::UpdateSessionClosed(SManagedSession* session) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (session == nullptr) return;
    for (std::size_t i = 0; i < m_helpers.size(); ++i) {
        if (m_helpers[i] != session) continue;
        // Its file, if any, goes to another connection (its transfer reset
        // hands it back to the fetch).
        m_helpers.erase(m_helpers.begin() + static_cast<std::ptrdiff_t>(i));
        m_network->m_engineLog.Write("update run: a fetch connection ended; %zu left",
                                     m_helpers.size() + 1);
        return;
    }
    if (session != m_session) return;
    CloseHelpers();
    m_session = nullptr;
    m_source = nullptr;
    EndRun("the connection to the source ended");
}

}  // namespace zqm
