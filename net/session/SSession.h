#pragma once
// SSession: the engine part of one connection. The application derives its
// session class from it and overrides the virtual operations.
//
// Threads: the receive side runs on one worker thread at a time (one receive
// outstanding); the send side runs under m_lock (a recursive lock, like a
// critical section), which also guards the socket handle: it is closed and
// every operation is posted on it under that lock, so a handle number is
// never used after its close. Application callbacks run on the dispatcher
// thread (or a worker thread when the agent has no dispatcher).
// Owns: its socket, its receive queue and its send queue.
//
// Engine hold count: the receive chain, every send in flight, every event
// posted to the dispatcher and the event that hands sends over to the
// workers each hold the session; the disconnect handling starts only when
// the last hold is released, so no completion or callback reaches the
// session after it went back to its factory.
#include <atomic>
#include <cstdint>
#include <mutex>

#include "net/framing/SIoContext.h"
#include "net/framing/SRecvQueue.h"
#include "net/framing/SSendQueue.h"
#include "platform/Socket.h"

namespace zqm {

class SAgent;
struct SIoContext;

class SSession {
public:
    SSession() = default;
    virtual ~SSession();
    SSession(const SSession&) = delete;
    SSession& operator=(const SSession&) = delete;

    // Records the first reason and error; closes the socket if open.
    // Returns the close result, or -1 when the socket was already closed.
    int CloseSocket(std::uint32_t reason, std::uint32_t error);
    // Sends n payload bytes as one frame; n > 2046 closes with reason 12.
    void SendData(const void* payload, std::uint32_t n);
    // Sends a shared packet (one more reference is taken for this session).
    void SendPacket(SPacket* packet);
    // Queues a frame behind what waits to be sent, taking over the caller's
    // reference, under the send path's bound (SAgent::Queue); with
    // startSends the queue starts to go out at once, otherwise at the next
    // FlushSends. Dropped when the connection is closed or not attached.
    void QueueFrame(SPacket* packet, bool startSends);
    // Starts sending what waits, up to the maximum sends in flight, without
    // waiting for the flush timer (SAgent::Flush).
    void FlushSends();
    // Frame bytes waiting in the send queue, the storage (packet
    // capacities) they take, the frames, and sends in flight.
    std::uint32_t QueuedSendBytes() { return m_sendQueue.QueuedBytes(); }
    std::uint32_t HeldSendBytes() { return m_sendQueue.HeldBytes(); }
    std::uint32_t QueuedSendFrames() { return m_sendQueue.Count(); }
    std::int32_t SendsInFlight() const { return m_pendingSends.load(); }
    // Hands the session a connected socket before it is registered
    // (SAgent::Register), so that a registration that fails closes it.
    void TakeSocket(platform::SocketHandle socket) { m_socket.store(socket); }
    // Stores the agent and the socket, reads the peer name, clears the
    // last keep-alive, and takes the receive chain's hold.
    void Attach(SAgent* agent, platform::SocketHandle socket);
    // Back to the freshly constructed engine state (closes a leftover
    // socket, clears both queues); the factory calls it before reuse.
    void ResetEngineState();

    virtual void OnPacket(SPacket* packet);
    virtual void OnSendCompleted();
    virtual void HandlePacket(SPacket* packet);
    // Pops the next queued packet: OnPacket while the connection is open,
    // OnPacketAfterClose once it has closed, then ReleasePacket.
    // On the dispatcher thread.
    virtual void DispatchNext();
    // A packet that waited for the dispatcher while its connection closed
    // (the peer's last frames often come with its close, and the worker
    // sees the close before the dispatcher takes them). Base: dropped
    // unhandled, since no answer can reach the peer and its handlers would
    // hold back the other connections and the engine's stop. A session
    // class whose peer's last frames carry data handles those here. On the
    // dispatcher thread; no release.
    virtual void OnPacketAfterClose(SPacket* packet);
    // Handles the next n queued packets as n calls of SSession::DispatchNext
    // do (each OnPacket while open, else OnPacketAfterClose, then
    // ReleasePacket; an override of
    // DispatchNext is not called), taking them from the queue in runs so that
    // the queue's lock and counters are met once per run, not per packet.
    // On the dispatcher thread.
    void DispatchRun(std::uint32_t n);
    virtual void OnPacketIfAny(SPacket* packet);
    virtual void BeforeSend(SPacket* packet);

    bool IsOpen() const { return m_socket.load() != platform::kInvalidSocket; }
    platform::SocketHandle Socket() const { return m_socket.load(); }
    std::uint32_t CloseReason() const { return m_closeReason.load(); }
    std::uint32_t CloseError() const { return m_closeError.load(); }
    SAgent* Agent() const { return m_agent; }
    // The peer's address, from the accept or the socket's peer name.
    const platform::SocketAddressV4& Peer() const { return m_peer; }
    // Records reason and error, each only if none is recorded yet.
    void RecordClose(std::uint32_t reason, std::uint32_t error);

    // Hold count (see above). TryAcquireHold fails once the count reached 0.
    bool TryAcquireHold();
    // Takes a hold for a caller while another hold is known to keep the
    // session from ending (the receive chain's, right after Attach).
    void TakeCallerHold() { m_holds.fetch_add(1); }
    // Releases one hold; the last one starts the disconnect handling (and
    // the result is true).
    bool ReleaseHold();
    std::int32_t Holds() const { return m_holds.load(); }

    // Traffic counts (kept while statistics are attached to the agent).
    std::uint64_t FramesReceived() const { return m_framesReceived.load(); }
    std::uint64_t BytesReceived() const { return m_bytesReceived.load(); }
    std::uint64_t FramesSent() const { return m_framesSent.load(); }
    std::uint64_t BytesSent() const { return m_bytesSent.load(); }
    std::uint32_t ConnectTime() const { return m_connectTime.load(); }
    // Tick count of the last keep-alive received (0: none yet); the
    // keep-alive checker notes each arrival.
    std::uint32_t LastKeepAlive() const { return m_lastKeepAlive.load(); }
    void NoteKeepAlive(std::uint32_t now) { m_lastKeepAlive.store(now); }
    // Received frames waiting for the dispatcher: counted for dispatch
    // (with dispatch coalescing), in the receive queue, and the storage
    // they take there; whether the receive chain waits for the dispatcher
    // to work the queue down.
    std::int32_t PendingDispatch() const { return m_pendingDispatch.load(); }
    std::uint32_t QueuedReceiveFrames() { return m_recvQueue.Count(); }
    std::uint32_t QueuedReceiveBytes() { return m_recvQueue.BytesHeld(); }
    bool ReceiveParked() const { return m_parkedReceive.load() != nullptr; }

private:
    // The engine's own machinery: the agent runs the send path, the
    // delivery and the counts, the workers the receive chain and the
    // sockets' sends, the dispatcher the callbacks; the lists link the
    // sessions they hold.
    friend class SAgent;
    friend class SWorker;
    friend class SDispatcher;
    friend class SSessionList;
    friend class SSessionManager;
    // Tests that fake the engine's own steps (a send completion).
    friend struct SSessionTestPeer;

    // List links: the agent's session list, and the session manager's lists.
    SSession* m_agentPrev = nullptr;
    SSession* m_agentNext = nullptr;
    SSession* m_listPrev = nullptr;
    SSession* m_listNext = nullptr;

    std::atomic<std::uint32_t> m_closeReason{0};
    std::atomic<std::uint32_t> m_closeError{0};
    // The receive counters are written for every frame by the receiving
    // worker: on a cache line of their own, away from what the dispatcher
    // and the send side write.
    alignas(64) std::atomic<std::uint64_t> m_framesReceived{0};
    std::atomic<std::uint64_t> m_bytesReceived{0};
    alignas(64) std::atomic<std::uint64_t> m_framesSent{0};
    std::atomic<std::uint64_t> m_bytesSent{0};
    std::atomic<std::uint32_t> m_connectTime{0};
    std::atomic<std::int32_t> m_pendingSends{0};
    std::atomic<std::int32_t> m_pendingDispatch{0};
    std::atomic<std::uint32_t> m_lastKeepAlive{0};
    std::recursive_mutex m_lock;
    std::atomic<platform::SocketHandle> m_socket{platform::kInvalidSocket};
    platform::SocketAddressV4 m_peer;
    SRecvQueue m_recvQueue;
    SSendQueue m_sendQueue;
    SAgent* m_agent = nullptr;
    std::atomic<std::int32_t> m_holds{0};
    // The receive chain's context while it waits for the dispatcher to work
    // the receive queue down (see SAgentSettings::maxHeldReceiveBytes); it keeps
    // the chain's hold meanwhile.
    std::atomic<SIoContext*> m_parkedReceive{nullptr};
    // The event that carries the connection's end to the dispatcher. Its
    // own, not pooled: a connection must end (be logged, unlisted and handed
    // back) even when no context can be had. Posted once per connection,
    // after the last hold.
    SOverlappedOp m_endEvent;
    // Batches the dispatcher handed over to the workers, oldest first, linked
    // through m_next (under m_lock), and the event that has a worker post
    // them: posted, with a hold, when the list stops being empty; the worker
    // empties the list before it lets the hold go (see SWorker::Send).
    SSendContext* m_handedHead = nullptr;
    SSendContext* m_handedTail = nullptr;
    SOverlappedOp m_sendStartEvent;
};

}  // namespace zqm
