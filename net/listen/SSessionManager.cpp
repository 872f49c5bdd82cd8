#include "net/listen/SSessionManager.h"

#include "net/session/SAgent.h"
#include "net/session/ThreadCheck.h"

namespace zqm {

void SSessionManager::List::Push(SManagedSession* s) {
    s->m_listPrev = nullptr;
    s->m_listNext = head;
    if (head != nullptr) head->m_listPrev = s;
    head = s;
    ++count;
}

void SSessionManager::List::Remove(SManagedSession* s) {
    if (s->m_listPrev == nullptr && head != s) return;  // not on this list
    if (s->m_listPrev != nullptr)
        s->m_listPrev->m_listNext = s->m_listNext;
    else
        head = static_cast<SManagedSession*>(s->m_listNext);
    if (s->m_listNext != nullptr) s->m_listNext->m_listPrev = s->m_listPrev;
    s->m_listPrev = s->m_listNext = nullptr;
    --count;
}

void SSessionManager::DeleteAll(List& list) {
    while (list.head != nullptr) {
        SManagedSession* s = list.head;
        list.Remove(s);
        delete s;
    }
}

// Takes no locks, so no other thread may still be using the manager. Sessions on none of the lists
// are not deleted here.
SSessionManager::~SSessionManager() {
    DeleteAll(m_live);
    DeleteAll(m_free);
    DeleteAll(m_reconnect);
}

SSession* SSessionManager::Allocate(std::uint32_t) {
    {
        std::lock_guard<std::mutex> guard(m_freeLock);
        if (m_free.head != nullptr) {
            SManagedSession* s = m_free.head;
            m_free.Remove(s);
            return s;
        }
    }
    // Runs outside m_freeLock, so creating a session does not hold up other threads that free or
    // allocate. Only new sessions are counted, not reused ones.
    SManagedSession* s = CreateSession();
    if (s != nullptr) {
        std::lock_guard<std::mutex> guard(m_freeLock);
        ++m_created;
    }
    return s;
}

void SSessionManager::Free(SSession* session) {
    auto* s = static_cast<SManagedSession*>(session);
    std::lock_guard<std::mutex> guard(m_freeLock);
    m_free.Push(s);
}

void SSessionManager::Connected(SSession* session) {
    ZQM_CHECK_THREAD(session->Agent() == nullptr || session->Agent()->OnCallbackThread(),
                     "SSessionManager::Connected");
    auto* s = static_cast<SManagedSession*>(session);
    s->m_kind = kKindAccepted;
    AppendLive(s);
    OnConnected(s);
}

void SSessionManager::Reset(SManagedSession* s) {
    s->ResetEngineState();
    OnReset(s);
}

void SSessionManager::AcceptedDisconnected(SSession* session) {
    auto* s = static_cast<SManagedSession*>(session);
    RemoveLive(s);
    Reset(s);
    // Comes last: once on the free list, the session can be handed out by Allocate on another
    // thread.
    Free(s);
}

void SSessionManager::OutboundDisconnected(SSession* session) {
    auto* s = static_cast<SManagedSession*>(session);
    RemoveLive(s);
    Reset(s);
    // Read after the reset, so ResetEngineState and OnReset must leave the value intact for
    // reconnecting to work.
    if (s->m_autoReconnect > 0) {
        AppendReconnect(s);
        return;
    }
    OnOutboundEnded(s);
    Free(s);
}

void SSessionManager::AppendLive(SManagedSession* s) {
    std::lock_guard<std::recursive_mutex> guard(m_liveLock);
    m_live.Push(s);
}

void SSessionManager::RemoveLive(SManagedSession* s) {
    std::lock_guard<std::recursive_mutex> guard(m_liveLock);
    m_live.Remove(s);
}

void SSessionManager::Broadcast(const void* payload, std::uint32_t n) {
    // Held for the whole walk, so other threads cannot unlink a session while its m_listNext is
    // still needed.
    std::lock_guard<std::recursive_mutex> guard(m_liveLock);
    for (SManagedSession* s = m_live.head; s != nullptr;
         s = static_cast<SManagedSession*>(s->m_listNext)) {
        if (s->m_kind == kKindAccepted) s->SendData(payload, n);
    }
}

void SSessionManager::AppendReconnect(SManagedSession* s) {
    std::lock_guard<std::recursive_mutex> guard(m_reconnectLock);
    m_reconnect.Push(s);
    // Updated under the lock at each append and removal, so it matches the list's head.
    m_reconnectHead = m_reconnect.head;
}

void SSessionManager::RemoveReconnect(SManagedSession* s) {
    std::lock_guard<std::recursive_mutex> guard(m_reconnectLock);
    m_reconnect.Remove(s);
    m_reconnectHead = m_reconnect.head;
}

// The counts are taken under separate locks and do not add up to a snapshot: a session between
// RemoveLive and Free is on no list.
std::uint32_t SSessionManager::LiveCount() {
    std::lock_guard<std::recursive_mutex> guard(m_liveLock);
    return m_live.count;
}
std::uint32_t SSessionManager::FreeCount() {
    std::lock_guard<std::mutex> guard(m_freeLock);
    return m_free.count;
}
std::uint32_t SSessionManager::ReconnectCount() {
    std::lock_guard<std::recursive_mutex> guard(m_reconnectLock);
    return m_reconnect.count;
}
std::uint32_t SSessionManager::CreatedCount() {
    std::lock_guard<std::mutex> guard(m_freeLock);
    return m_created;
}

}  // namespace zqm
