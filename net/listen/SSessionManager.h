#pragma once
// SSessionManager: the session factory of the agent's network service. It
// allocates connections (reusing freed ones), keeps the live list of every
// attached connection of either side, the free list and the reconnect list,
// and broadcasts to accepted connections.
//
// The application plugs in through the virtual hooks: CreateSession builds
// its own session class; OnConnected runs after an accepted connection is
// listed (the agent sends its service states there); OnOutboundEnded runs
// when an outbound connection ends without reconnect (the update run is
// told there); OnReset runs when a connection is recycled.
// Threads: Connected (and so OnConnected) and the disconnected callbacks
// run on the dispatcher thread, like every application callback (on a
// worker when the engine runs without a dispatcher); Allocate and Free on
// the acceptor, a worker or the caller of Connect. Lists: any thread; each
// list has its own lock (live list after reconnect
// list). Owns: every session it ever created (deleted at destruction).
#include <cstdint>
#include <mutex>

#include "net/listen/SManagedSession.h"
#include "net/session/SSessionFactory.h"

namespace zqm {

class SSessionManager : public SSessionFactory {
public:
    SSessionManager() = default;
    ~SSessionManager() override;
    SSessionManager(const SSessionManager&) = delete;
    SSessionManager& operator=(const SSessionManager&) = delete;

    SSession* Allocate(std::uint32_t factoryArgument) override;
    void Free(SSession* session) override;
    void Connected(SSession* session) override;
    void AcceptedDisconnected(SSession* session) override;
    void OutboundDisconnected(SSession* session) override;

    virtual SManagedSession* CreateSession() { return new SManagedSession; }
    virtual void OnConnected(SManagedSession*) {}
    virtual void OnOutboundEnded(SManagedSession*) {}
    virtual void OnReset(SManagedSession*) {}

    void AppendLive(SManagedSession* s);
    void RemoveLive(SManagedSession* s);
    // SendData to every live connection of kind 3, under the live-list lock.
    void Broadcast(const void* payload, std::uint32_t n);

    // Reconnect list: visited under its lock, for the reconnect pass.
    void AppendReconnect(SManagedSession* s);
    template <class F>
    void ForEachReconnect(F&& visit) {
        std::lock_guard<std::recursive_mutex> guard(m_reconnectLock);
        for (SManagedSession* s = m_reconnectHead; s != nullptr;) {
            auto* next = static_cast<SManagedSession*>(s->m_listNext);
            visit(s);
            s = next;
        }
    }
    void RemoveReconnect(SManagedSession* s);

    std::uint32_t LiveCount();
    std::uint32_t FreeCount();
    std::uint32_t ReconnectCount();
    std::uint32_t CreatedCount();

private:
    struct List {
        SManagedSession* head = nullptr;
        std::uint32_t count = 0;
        void Push(SManagedSession* s);
        void Remove(SManagedSession* s);
    };
    void Reset(SManagedSession* s);
    static void DeleteAll(List& list);

    std::recursive_mutex m_liveLock;
    List m_live;
    std::mutex m_freeLock;
    List m_free;
    std::uint32_t m_created = 0;
    std::recursive_mutex m_reconnectLock;
    SManagedSession* m_reconnectHead = nullptr;
    List m_reconnect;
};

}  // namespace zqm
