#pragma once
// SAgent: the connection manager of one endpoint kind (side 0: accepted
// connections, side 1: outbound connections). It admits sockets, runs the
// send path, delivers received frames, ends connections, closes and flushes
// all of them, runs the idle and keep-alive checks and counts statistics.
//
// Threads: Send from any thread (under the connection's lock); Deliver and
// Admit on the thread that cut the frame (a worker, or the dispatcher when
// it lets a held-back receive go on); Disconnect on the dispatcher thread
// (without one, on the thread that released the last hold); OnAccept on
// the acceptor or a worker (the factory's Connected callback it causes
// runs on the dispatcher); timers call FlushAll, IdleTick and
// TakeSnapshot. The thread rules are checked in the bodies (ThreadCheck.h). Lock order: session
// list, then connection, queue, pools; the statistics lock is taken alone. Owns: its settings,
// statistics and session list (not the sessions: they belong to the factory). Everything it points
// at is owned elsewhere.
#include <atomic>
#include <cstdint>
#include <mutex>

#include "net/session/SSessionList.h"
#include "net/stats/SStatistics.h"
#include "platform/Socket.h"

namespace zqm {

class SAddressFilter;
class SClock;
class SDispatcher;
class SKeepAliveChecker;
class SLog;
class SPacket;
struct SRecvHint;
class SSession;
class SSessionFactory;
class SStatsTimer;
class SWorker;

// Close reasons recorded by SSession::CloseSocket.
enum CloseReason : std::uint32_t {
    kCloseNetClose = 1,
    kCloseNoResources = 2,
    kCloseAll = 3,
    kClosePeerClosed = 4,
    kCloseReceiveOnClosed = 5,
    kCloseShortSend = 6,
    kCloseReceiveFailed = 7,
    kCloseIdle = 8,
    kCloseSendFailed = 9,
    kCloseEarlyKeepAlive = 10,
    kClosePayloadTooLong = 12,
    kCloseBadLength = 13,
    kCloseQueueFull = 15,
};

struct SAgentSettings {
    bool coalesceSends = true;
    // Storage (packet capacities) a connection's send queue may hold; past
    // it the connection is closed with reason 15 (see SSendQueue).
    std::uint32_t maxQueuedBytes = 8388608;
    bool notifySendCompletion = false;
    std::int32_t maxPendingSends = 0;  // not set by the constructor: given at start-up
    int receiveBuffer = 65536;
    int sendBuffer = 65536;
    int noDelay = 0;
    int dontLinger = 0;
    bool sendKeepAlives = true;
    bool closeIdle = true;
    bool checkKeepAliveTiming = false;
    std::uint32_t idleCheckInterval = 300000;
    std::uint32_t keepAliveTolerance = 300000;
    std::uint32_t idleGrace = 300000;
    bool logDisconnects = true;
    bool coalesceDispatch = true;
    bool extendedStatistics = false;
    bool handleControlPackets = true;
    bool beforeSendHook = false;
    // Storage (packet capacities) a connection's received frames may hold
    // while they wait for the dispatcher; past it the connection's next
    // receive is held back until the application catches up, so a sender
    // faster than the application is slowed down by TCP instead of filling
    // the pools (which never shrink).
    std::uint32_t maxHeldReceiveBytes = 524288;
    // Frames all connections of the agent together may hold while they wait
    // for the dispatcher. Past it a connection that holds its guaranteed
    // share waits as well: many busy connections then keep few enough
    // frames waiting that the dispatcher finds them in the caches, while a
    // lone busy connection keeps its whole depth (its bound above).
    std::uint32_t sharedHeldReceiveFrames = 16384;
    // Frames a connection may hold whatever the others hold. At least 1 is
    // used: a connection that holds nothing is never held back, since no
    // dispatch event would come to let its receive go on.
    std::uint32_t guaranteedHeldReceiveFrames = 64;
    std::uint32_t reservedSessions = 0;
    std::uint32_t maxSessions = 65535;
};

class SAgent {
public:
    explicit SAgent(int side);
    SAgent(const SAgent&) = delete;
    SAgent& operator=(const SAgent&) = delete;

    void Send(SSession* session, SPacket* packet);
    // Puts a frame at the end of the connection's send queue (the caller's
    // reference is taken over) under the same bound as Send: a queue that
    // holds more than maxQueuedBytes closes the connection with reason 15.
    // With startSends, Flush follows; without, the frame waits for the next
    // Flush, so that the frames of one answer leave in as few gathered
    // sends as possible. A closed connection drops the frame.
    void Queue(SSession* session, SPacket* packet, bool startSends);
    // Starts sends of what waits in the connection's send queue while its
    // sends in flight are below the maximum (what the flush timer does for
    // every connection, for one connection at once).
    void Flush(SSession* session);
    void Deliver(SSession* session, SPacket* packet);
    // The receive side of one frame: counts it and consumes the control
    // packets; true when the frame is for the application.
    bool Admit(SSession* session, SPacket* packet);
    // Appends admitted frames (a chain through m_next, in arrival order,
    // bytes the sum of their capacities) to the connection's receive queue
    // and posts them to the dispatcher, which must be attached; hints are
    // the records of their addresses, if any (the queue takes them).
    void DeliverChain(SSession* session, SPacket* head, SPacket* tail, std::uint32_t count,
                      std::uint32_t bytes, SRecvHint* hints = nullptr);
    void Disconnect(SSession* session);
    // True where the application callbacks of the agent's connections may
    // run: on the dispatcher when one is attached and running, otherwise
    // on any thread (see ThreadCheck.h).
    bool OnCallbackThread() const;
    // Starts the disconnect handling: posted to the dispatcher when there is
    // one, otherwise Disconnect at once. Called by SSession::ReleaseHold.
    void StartDisconnect(SSession* session);
    void CloseAll();
    void FlushAll();
    // Admission of an accepted socket; peer is the accept's address or null.
    void OnAccept(platform::SocketHandle socket, std::uint32_t factoryArgument,
                  const platform::SocketAddressV4* peer);
    // Binds, attaches and lists a connected outbound socket and starts its
    // receive chain (the session holds the socket); false on bind failure.
    // On success the session comes back with a hold for the caller, taken
    // before the receive chain starts, so a peer that closes at once cannot
    // end it under the caller; the caller releases it (ReleaseHold).
    bool Register(SSession* session, platform::SocketHandle socket);
    // Applies the socket options (buffers, don't-linger, no-delay).
    void ApplySocketOptions(platform::SocketHandle socket) const;

    void IdleTick(std::uint32_t now);
    void KeepAliveArrival(SSession* session);

    // Statistics counting (only when a collector is attached).
    void CountAcceptAttempt();
    void CountConnect(SSession* session);
    void CountDisconnect(SSession* session);
    void CountFrameReceived(SSession* session, std::uint32_t length);
    void CountSendCompleted(SSession* session, std::uint32_t bytes, std::uint32_t frames);
    // Closes the period and starts a new one; snapshot of the closed one.
    SStatsSnapshot TakeSnapshot(std::uint32_t now, std::uint32_t period);
    std::int32_t CurrentConnections();

    int Side() const { return m_side; }
    std::uint32_t SessionCount() { return m_sessions.Count(); }
    SSessionList& Sessions() { return m_sessions; }
    std::uint32_t Now() const;

    SAgentSettings m_settings;
    std::uint32_t m_nextIdleCheck = 0;
    SStatsTimer* m_stats = nullptr;
    SLog* m_log = nullptr;
    SDispatcher* m_dispatcher = nullptr;
    SAddressFilter* m_filter = nullptr;
    SSessionFactory* m_factory = nullptr;
    SWorker* m_worker = nullptr;
    SKeepAliveChecker* m_keepAlive = nullptr;
    SClock* m_clock = nullptr;
    // Frames waiting for the dispatcher on all of the agent's connections
    // (their receive queues keep it; see sharedHeldReceiveFrames). On a
    // cache line of its own: workers and the dispatcher change it all the time.
    alignas(64) std::atomic<std::uint32_t> m_heldFrames{0};
    char m_heldFramesLine[64 - sizeof(std::atomic<std::uint32_t>)] = {};

private:
    void Log(const char* text) const;
    // Appends to the send queue (under the connection's lock) and closes the
    // connection when the queue passes the bound.
    void AppendBounded(SSession* session, SPacket* packet);

    const int m_side;
    std::mutex m_statsLock;
    SStatsRecord m_period;
    SStatsRecord m_totals;
    std::int32_t m_current = 0;
    SSessionList m_sessions;
};

}  // namespace zqm
