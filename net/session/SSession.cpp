/*
 * Keeps one connection's socket, hold count and queued frames consistent while workers, the
 * dispatcher and senders use them together. Attach starts a life with one hold, and ReleaseHold
 * ends it by starting the agent's disconnect handling when the count reaches zero. Sends pass on
 * to the agent. Received frames are popped on the dispatcher and go to one of two handlers,
 * depending on whether the socket is still open.
 */
#include "net/session/SSession.h"

#include "net/dispatch/SDispatcher.h"
#include "net/session/SAgent.h"
#include "net/session/SStepSends.h"
#include "net/session/ThreadCheck.h"

namespace zqm {

SSession::~SSession() {
    const platform::SocketHandle s = m_socket.exchange(platform::kInvalidSocket);
    if (s != platform::kInvalidSocket) platform::CloseSocket(s);
}

// Reason and error are kept separately, and an error of 0 leaves its place free: a close with (15,
// 0) followed by (4, 7) ends as reason 15, error 7.
void SSession::RecordClose(std::uint32_t reason, std::uint32_t error) {
    std::uint32_t none = 0;
    m_closeReason.compare_exchange_strong(none, reason);
    // A failed exchange writes the stored value into none, so it has to be cleared before it
    // serves as the expected value again.
    none = 0;
    m_closeError.compare_exchange_strong(none, error);
}

int SSession::CloseSocket(std::uint32_t reason, std::uint32_t error) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    RecordClose(reason, error);
    const platform::SocketHandle s = m_socket.load();
    if (s == platform::kInvalidSocket) return -1;
    const int rc = platform::CloseSocket(s);
    // The close and this store share one hold of the lock, so nobody who locks first can pick up a
    // handle that is already closed.
    m_socket.store(platform::kInvalidSocket);
    return rc;
}

void SSession::SendData(const void* payload, std::uint32_t n) {
    if (n > kMaxPayload) {
        CloseSocket(kClosePayloadTooLong, 0);
        return;
    }
    if (!IsOpen() || m_agent == nullptr) return;
    SPacket* p = BuildPacket(payload, n);
    if (p != nullptr) m_agent->Send(this, p);
}

// The caller keeps its own reference. The one added here is for Send to take over, and a closed
// session adds none.
void SSession::SendPacket(SPacket* packet) {
    if (!IsOpen() || m_agent == nullptr) return;
    AddPacketRef(packet);
    m_agent->Send(this, packet);
}

void SSession::QueueFrame(SPacket* packet, bool startSends) {
    if (m_agent == nullptr) {
        DropPacketRef(packet);
        return;
    }
    m_agent->Queue(this, packet, startSends);
}

void SSession::FlushSends() {
    if (m_agent != nullptr) m_agent->Flush(this);
}

void SSession::Attach(SAgent* agent, platform::SocketHandle socket) {
    m_agent = agent;
    m_recvQueue.ShareCount(&agent->m_heldFrames);
    m_socket.store(socket);
    platform::GetPeerName(socket, &m_peer);
    m_lastKeepAlive.store(0);
    m_holds.store(1);  // the receive chain
}

// Only for a session without holds, since the counts are overwritten whatever they were. With the
// hold count at 0, TryAcquireHold fails until the next Attach.
void SSession::ResetEngineState() {
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        const platform::SocketHandle s = m_socket.exchange(platform::kInvalidSocket);
        if (s != platform::kInvalidSocket) platform::CloseSocket(s);
    }
    m_closeReason.store(0);
    m_closeError.store(0);
    m_pendingSends.store(0);
    m_pendingDispatch.store(0);
    m_holds.store(0);
    m_lastKeepAlive.store(0);
    m_recvQueue.Clear();
    m_sendQueue.Clear();
}

bool SSession::TryAcquireHold() {
    std::int32_t v = m_holds.load();
    while (v > 0) {
        // On failure the exchange reloads v, so the loop tests again for zero. A count of 0 must
        // not be raised, because the disconnect handling has already been started.
        if (m_holds.compare_exchange_weak(v, v + 1)) return true;
    }
    return false;
}

// fetch_sub returns the old count: of two releases from 2, the first sees 2 and the second sees 1
// and starts the end. After true the session may already be back with its factory, so the caller
// must not use it.
bool SSession::ReleaseHold() {
    if (m_holds.fetch_sub(1) != 1) return false;
    if (m_agent != nullptr) m_agent->StartDisconnect(this);
    return true;
}

void SSession::OnPacket(SPacket*) {}
void SSession::OnSendCompleted() {}

// The way taken when the agent has no dispatcher. The packet is released here, so OnPacket must
// not release it; an override of this method takes over that duty.
void SSession::HandlePacket(SPacket* packet) {
    OnPacket(packet);
    ReleasePacket(packet);
}

// A frame that waited for the dispatcher while its connection closed goes
// to OnPacketAfterClose, which drops it unless the session class keeps
// what it carries: no answer can reach the peer any more, and the handlers
// it would run (a console command waits up to 250 ms) would only hold back
// the other connections and the engine's stop.
void SSession::OnPacketAfterClose(SPacket*) {}

void SSession::DispatchNext() {
    ZQM_CHECK_THREAD(SDispatcher::OnDispatcherThread(), "SSession::DispatchNext");
    SPacket* p = m_recvQueue.Pop();
    if (p == nullptr) return;
    if (IsOpen()) {
        // Lives just as long as the OnPacket call, so the frames the handler sends at once are
        // held and leave together when it returns.
        SStepSends step(this);
        OnPacket(p);
    } else {
        OnPacketAfterClose(p);
    }
    ReleasePacket(p);
}

void SSession::DispatchRun(std::uint32_t n) {
    ZQM_CHECK_THREAD(SDispatcher::OnDispatcherThread(), "SSession::DispatchRun");
    constexpr std::uint32_t kRun = 64;
    while (n > 0) {
        std::uint32_t count = 0;
        std::uint32_t bytes = 0;
        // n = 150 is taken as runs of 64, 64 and 22. A run may come back shorter than asked, so n
        // falls by the count actually popped, and an empty queue ends the loop early.
        SPacket* p = m_recvQueue.PopRun(n < kRun ? n : kRun, &count, &bytes);
        if (p == nullptr) return;
        n -= count;
        while (p != nullptr) {
            // Read before the handler and the release, after which the packet may be in use
            // elsewhere. Unlinking it gives the handler a single packet, not the rest of the run.
            SPacket* next = p->m_next;
            p->m_next = nullptr;
            // Tested for each packet, so when a handler closes the connection in mid-run the
            // remaining packets go to OnPacketAfterClose.
            if (IsOpen()) {  // see DispatchNext
                SStepSends step(this);
                OnPacket(p);
            } else {
                OnPacketAfterClose(p);
            }
            ReleasePacket(p);
            p = next;
        }
        m_recvQueue.Settled(count, bytes);
    }
}

void SSession::OnPacketIfAny(SPacket* packet) {
    if (packet != nullptr) OnPacket(packet);
}

// Called under the connection's lock before the frame is queued, and only when beforeSendHook is
// set. An override that blocks holds up the connection's other senders.
void SSession::BeforeSend(SPacket*) {}

}  // namespace zqm
