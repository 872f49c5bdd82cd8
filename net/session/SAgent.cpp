/*
 * Carries one endpoint's connections from socket to factory and back. OnAccept or Register binds a
 * socket to a session, lists it and starts its receives. Frames then pass through Admit, which
 * consumes control frames, and go to the dispatcher or straight to the session's handler. Outgoing
 * frames are either handed to the worker as batches or left in the session's send queue until
 * Flush finds room in flight. When the last hold on a session goes, StartDisconnect leads to
 * Disconnect, which undoes the admission, the count and the listing before the factory gets the
 * session back.
 */
#include "net/session/SAgent.h"

#include <cstdio>

#include "common/log/SLog.h"
#include "net/dispatch/SDispatcher.h"
#include "net/framing/SPacket.h"
#include "net/framing/SRecvHint.h"
#include "net/listen/SAddressFilter.h"
#include "net/session/SSession.h"
#include "net/session/SSessionFactory.h"
#include "net/session/SStepSends.h"
#include "net/session/SWorker.h"
#include "net/session/ThreadCheck.h"
#include "net/timer/SClock.h"
#include "net/timer/SKeepAliveChecker.h"
#include "net/timer/SStatsTimer.h"
#include "platform/SocketError.h"

namespace zqm {

SAgent::SAgent(int side) : m_side(side) {}

// Connect times, disconnect times and the time left in a statistics period all come from here, so
// they can be subtracted from one another. Without an attached clock the system clock serves.
std::uint32_t SAgent::Now() const {
    return m_clock != nullptr ? m_clock->Now() : SClock::System().Now();
}

void SAgent::Log(const char* text) const {
    if (m_log != nullptr) m_log->WriteNumbered(1, 1, text);
}

// Takes over one reference to the packet. The connection's lock is held from the hook to the
// hand-over, so frames enter the queue in the order in which their senders got the lock.
void SAgent::Send(SSession* session, SPacket* packet) {
    std::lock_guard<std::recursive_mutex> guard(session->m_lock);
    if (m_settings.beforeSendHook) session->BeforeSend(packet);
    // A frame sent at once by the handler of the dispatcher's step on this
    // connection leaves with the step's other frames when it ends.
    if (!m_settings.coalesceSends && SStepSends::Holds(session)) {
        AppendBounded(session, packet);
        return;
    }
    // With a maximum of 2 and two sends in flight, a third frame is only appended, under the byte
    // bound, and waits for a later Flush. At a maximum of 0 every frame takes that way and Flush
    // starts nothing.
    if (session->m_pendingSends.load() < m_settings.maxPendingSends) {
        SSendContext* batch = m_settings.coalesceSends
                                  ? session->m_sendQueue.EnqueueCoalesced(packet)
                                  : session->m_sendQueue.EnqueueImmediate(packet);
        // No batch means there is nothing to start now, so the number in flight must stay as it
        // is.
        if (batch != nullptr) {
            // Counted before the hand-over, so that a send that completes at once is already in
            // the count.
            session->m_pendingSends.fetch_add(1);
            m_worker->Send(session, batch);
        }
    } else {
        AppendBounded(session, packet);
    }
}

// The frame is appended first and the total judged afterwards, so the frame that passes the bound
// is still in the queue when the connection closes. A total equal to the bound is allowed.
// CloseSocket locks m_lock again, which works because the lock is recursive.
void SAgent::AppendBounded(SSession* session, SPacket* packet) {
    std::uint32_t held = 0;
    session->m_sendQueue.Append(packet, &held);
    if (held > m_settings.maxQueuedBytes) session->CloseSocket(kCloseQueueFull, 0);
}

void SAgent::Queue(SSession* session, SPacket* packet, bool startSends) {
    std::lock_guard<std::recursive_mutex> guard(session->m_lock);
    // Tested under the lock that CloseSocket also takes, so the connection cannot close between
    // this test and the append. The reference was handed over by the caller, so it has to be
    // dropped here.
    if (!session->IsOpen()) {
        DropPacketRef(packet);
        return;
    }
    if (m_settings.beforeSendHook) session->BeforeSend(packet);
    AppendBounded(session, packet);
    if (startSends) Flush(session);
}

void SAgent::Flush(SSession* session) {
    if (m_worker == nullptr) return;
    std::lock_guard<std::recursive_mutex> guard(session->m_lock);
    // Both conditions are tested again for each batch, since every hand-over raises the count and
    // the connection may close between two of them. With a maximum of 4 and one send in flight, at
    // most three batches start here unless a completion makes room meanwhile.
    while (session->m_pendingSends.load() < m_settings.maxPendingSends && session->IsOpen()) {
        SSendContext* batch = session->m_sendQueue.TakeAny();
        if (batch == nullptr) break;
        session->m_pendingSends.fetch_add(1);
        m_worker->Send(session, batch);
    }
}

// On false the packet has been released and the caller must not touch it again; on true it still
// belongs to the caller. Control frames are counted as received traffic too, because the count
// comes before the type test.
bool SAgent::Admit(SSession* session, SPacket* packet) {
    // Cut on the worker that took the receive, or on the dispatcher when
    // it lets a held-back receive go on (SWorker::ResumeReceive).
    ZQM_CHECK_THREAD(SWorker::OnWorkerThread() || SDispatcher::OnDispatcherThread(),
                     "SAgent::Admit");
    const std::uint16_t length = packet->FrameLength();
    if (m_stats != nullptr) CountFrameReceived(session, length);
    // A frame shorter than 4 bytes is passed on as an application frame without its type code
    // being read.
    if (m_settings.handleControlPackets && length >= 4) {
        const std::uint16_t type = packet->TypeCode();
        if (type == NET_CLOSE) {
            // Released before the close or the keep-alive check, neither of which needs the frame.
            ReleasePacket(packet);
            session->CloseSocket(kCloseNetClose, 0);
            return false;
        }
        if (type == NET_KEEPALIVE) {
            ReleasePacket(packet);
            if (m_keepAlive != nullptr) m_keepAlive->OnArrival(*this, *session);
            return false;
        }
    }
    return true;
}

void SAgent::Deliver(SSession* session, SPacket* packet) {
    if (!Admit(session, packet)) return;
    if (m_dispatcher != nullptr) {
        // One frame makes a chain whose head and tail are the same packet. The size given is its
        // capacity, not its frame length, because the receive bounds count storage.
        DeliverChain(session, packet, packet, 1, packet->Capacity());
    } else {
        session->HandlePacket(packet);
    }
}

void SAgent::DeliverChain(SSession* session, SPacket* head, SPacket* tail, std::uint32_t count,
                          std::uint32_t bytes, SRecvHint* hints) {
    // An empty chain posts no event, but its hint records still have to be given back here since
    // no queue takes them over.
    if (count == 0) {
        GiveBackRecvHints(hints);
        return;
    }
    // Appended before the post, so the dispatcher finds the frames in the queue when the event
    // reaches it.
    session->m_recvQueue.AppendChain(head, tail, count, bytes, hints);
    m_dispatcher->PostDispatch(session, count);
}

bool SAgent::OnCallbackThread() const {
    // With a dispatcher the callbacks run on it, unless no dispatcher
    // thread is left to take them (SDispatcher::PostDisconnect).
    return m_dispatcher == nullptr || m_dispatcher->IsDispatcherThread() ||
           !m_dispatcher->Running();
}

void SAgent::StartDisconnect(SSession* session) {
    if (m_dispatcher != nullptr) {
        m_dispatcher->PostDisconnect(session);
    } else {
        Disconnect(session);
    }
}

void SAgent::Disconnect(SSession* session) {
    ZQM_CHECK_THREAD(OnCallbackThread(), "SAgent::Disconnect");
    // Gives back the place that OnAccept took for this address, so that the per-address limit
    // counts live connections.
    if (m_filter != nullptr) m_filter->Release(session->m_peer.address);
    if (m_stats != nullptr) CountDisconnect(session);
    if (m_settings.logDisconnects && m_log != nullptr) {
        char text[128];
        std::snprintf(text, sizeof text, "SAgent::Disconnect: (%d, %d)",
                      static_cast<int>(session->CloseReason()),
                      static_cast<int>(session->CloseError()));
        Log(text);
        // Unsigned subtraction gives the right time across a wrap of the tick count: connected at
        // 4294967000 and ended at 704 gives 1000.
        const std::uint32_t elapsed = Now() - session->m_connectTime.load();
        Log(FormatTrafficLine(elapsed, session->m_framesReceived.load(),
                              session->m_bytesReceived.load(), session->m_framesSent.load(),
                              session->m_bytesSent.load())
                .c_str());
    }
    // Unlisted before the factory gets the session, which may then free or reuse it; CloseAll,
    // FlushAll and IdleTick must not meet it in the list any more. The session is not touched
    // after the factory call.
    m_sessions.Remove(session);
    if (m_factory == nullptr) return;
    if (m_side == 1) {
        m_factory->OutboundDisconnected(session);
    } else {
        m_factory->AcceptedDisconnected(session);
    }
}

// Closes the sockets only. Each session stays listed until its last hold is released and
// Disconnect removes it.
void SAgent::CloseAll() {
    m_sessions.ForEach([](SSession* s) { s->CloseSocket(kCloseAll, 0); });
}

void SAgent::FlushAll() {
    m_sessions.ForEach([this](SSession* s) { Flush(s); });
}

void SAgent::ApplySocketOptions(platform::SocketHandle socket) const {
    // A negative size leaves the system's own sizing (on Linux, setting a
    // size turns the kernel's automatic buffer tuning off).
    if (m_settings.receiveBuffer >= 0) platform::SetReceiveBuffer(socket, m_settings.receiveBuffer);
    if (m_settings.sendBuffer >= 0) platform::SetSendBuffer(socket, m_settings.sendBuffer);
    platform::SetDontLinger(socket, m_settings.dontLinger);
    platform::SetNoDelay(socket, m_settings.noDelay);
}

// Until Attach the socket belongs to this function, so every early return has to close it. Sockets
// turned away by the filter are not counted as accept attempts, while those refused later are.
void SAgent::OnAccept(platform::SocketHandle socket, std::uint32_t factoryArgument,
                      const platform::SocketAddressV4* peer) {
    std::uint32_t address = 0;
    if (m_filter != nullptr) {
        platform::SocketAddressV4 read;
        if (peer != nullptr) {
            address = peer->address;
        } else if (platform::GetPeerName(socket, &read) == 0) {
            address = read.address;
        }
        if (!m_filter->Admit(address)) {
            // Refused peers are named in the log: an operator who sees no
            // answer can tell a filtered address from a dead listener.
            if (m_log != nullptr) {
                m_log->Write("SAgent::OnAccept(): refused %s by the address filter",
                             platform::FormatIPv4(address).c_str());
            }
            // Told before the close, so that a peer that sees its connection
            // end finds the refusal already counted.
            if (m_factory != nullptr) m_factory->Refused(address);
            platform::CloseSocket(socket);
            return;
        }
    }
    // A socket refused past this point gives its admission back, so that
    // refused connections never use up the per-address limit.
    auto refuse = [&] {
        if (m_factory != nullptr) m_factory->Refused(address);
        platform::CloseSocket(socket);
        if (m_filter != nullptr) m_filter->Release(address);
    };
    if (m_stats != nullptr) CountAcceptAttempt();
    // The sum is the real ceiling: with 100 sessions and 5 reserved, a socket that arrives while
    // 105 are listed is refused.
    if (m_sessions.Count() >= m_settings.maxSessions + m_settings.reservedSessions) {
        refuse();
        return;
    }
    SSession* session = m_factory != nullptr ? m_factory->Allocate(factoryArgument) : nullptr;
    if (session == nullptr) {
        refuse();
        return;
    }
    if (!m_worker->AssociateDevice(socket, session)) {
        // Read before refuse, whose socket calls could replace the thread's last error.
        const std::uint32_t error = platform::LastSocketError();
        refuse();
        // The factory is known to be there, since the session came from it. The session was never
        // attached, so it does not own the socket that refuse closed.
        m_factory->Free(session);
        if (m_log != nullptr) {
            m_log->WriteFormatted(1, 1, "SAgent::OnAccept():AssociateDevice %d",
                                  static_cast<int>(error));
        }
        return;
    }
    if (m_stats != nullptr) CountConnect(session);
    // Has to come before RecvPost: it gives the session its agent, its socket and the hold that
    // the receive chain lives on.
    session->Attach(this, socket);
    // Replaces the name Attach read from the socket, so that Disconnect releases the same address
    // the filter admitted.
    if (peer != nullptr) session->m_peer = *peer;
    m_sessions.Append(session);
    // Connected is an application callback like OnPacket: with a dispatcher
    // it runs there (posted before the receive chain starts, so it comes
    // before the connection's first packet and its end).
    if (m_dispatcher != nullptr) {
        m_dispatcher->PostConnected(session);
    } else {
        m_factory->Connected(session);
    }
    m_worker->RecvPost(session);
}

bool SAgent::Register(SSession* session, platform::SocketHandle socket) {
    if (m_stats != nullptr) CountAcceptAttempt();
    if (!m_worker->AssociateDevice(socket, session)) {
        // Closes the socket that the session was given through TakeSocket and leaves reason 9 for
        // the caller to read.
        session->CloseSocket(kCloseSendFailed, 0);
        return false;
    }
    if (m_stats != nullptr) CountConnect(session);
    session->Attach(this, socket);
    // Must follow Attach, which sets the count to 1 and would wipe out an earlier hold. The count
    // is 2 when the receive chain starts.
    session->TakeCallerHold();  // the caller's
    m_sessions.Append(session);
    m_worker->RecvPost(session);
    return true;
}

void SAgent::IdleTick(std::uint32_t now) {
    // Tick counts wrap after 49.7 days: times are compared by their signed
    // difference, never by their value (next check 0: none done yet). A
    // connection attached or a keep-alive taken after `now` was read is
    // a little ahead of it, not idle.
    if (m_nextIdleCheck != 0 && static_cast<std::int32_t>(now - m_nextIdleCheck) < 0) return;
    // Summed in 64 bits, so two large settings cannot wrap. The defaults give 600000 ms: a
    // connection silent for exactly that long stays, one silent for 600001 is closed.
    const std::int64_t limit =
        static_cast<std::int64_t>(m_settings.idleCheckInterval) + m_settings.idleGrace;
    if (m_settings.closeIdle) {
        m_sessions.ForEach([&](SSession* s) {
            const std::uint32_t last = s->m_lastKeepAlive.load();
            // A connection that has sent no keep-alive yet is measured from its connect time.
            const std::uint32_t since = last != 0 ? last : s->m_connectTime.load();
            if (static_cast<std::int32_t>(now - since) > limit) s->CloseSocket(kCloseIdle, 0);
        });
    }
    if (m_settings.sendKeepAlives) {
        const std::uint16_t type = NET_KEEPALIVE;
        SPacket* p = BuildPacket(&type, 2);
        if (p != nullptr) {
            // All sessions share one packet. SendPacket takes a reference for each open session
            // and skips closed ones, including those closed just above; the reference from
            // BuildPacket is dropped after the loop.
            m_sessions.ForEach([p](SSession* s) { s->SendPacket(p); });
            DropPacketRef(p);
        }
    }
    m_nextIdleCheck = now + m_settings.idleCheckInterval;
}

void SAgent::KeepAliveArrival(SSession* session) {
    if (m_keepAlive != nullptr) m_keepAlive->OnArrival(*this, *session);
}

void SAgent::CountAcceptAttempt() {
    if (m_stats == nullptr) return;
    std::lock_guard<std::mutex> guard(m_statsLock);
    ++m_totals.acceptAttempts;
    if (m_settings.extendedStatistics) ++m_period.acceptAttempts;
}

// Clears the traffic counts left from an earlier use of the session, so it has to run before the
// first receive is posted.
void SAgent::CountConnect(SSession* session) {
    if (m_stats == nullptr) return;
    const std::uint32_t now = Now();
    session->m_framesSent.store(0);
    session->m_framesReceived.store(0);
    session->m_bytesSent.store(0);
    session->m_bytesReceived.store(0);
    session->m_connectTime.store(now);
    const std::int64_t remaining = static_cast<std::int32_t>(m_stats->NextDue() - now);
    std::lock_guard<std::mutex> guard(m_statsLock);
    ++m_current;
    ++m_totals.connects;
    ++m_totals.connectionsSeen;
    if (m_current > m_totals.maximum) m_totals.maximum = m_current;
    if (m_settings.extendedStatistics) {
        if (m_current > m_period.maximum) m_period.maximum = m_current;
        ++m_period.connects;
        ++m_period.connectionsSeen;
        // Connection time is booked ahead: a connect adds the time left until the period is due,
        // and a disconnect takes off what is left then. Joining with 40000 to go and leaving with
        // 10000 to go books 30000.
        m_period.connectionTime += remaining;
    }
}

void SAgent::CountDisconnect(SSession*) {
    if (m_stats == nullptr) return;
    const std::uint32_t now = Now();
    const std::int64_t remaining = static_cast<std::int32_t>(m_stats->NextDue() - now);
    std::lock_guard<std::mutex> guard(m_statsLock);
    --m_current;
    ++m_totals.disconnects;
    if (m_settings.extendedStatistics) {
        // The minimum can only fall on a disconnect, as the maximum can only rise on a connect, so
        // each is tested on one side.
        if (m_current < m_period.minimum) m_period.minimum = m_current;
        ++m_period.disconnects;
        m_period.connectionTime -= remaining;
    }
}

void SAgent::CountFrameReceived(SSession* session, std::uint32_t length) {
    if (m_stats == nullptr) return;
    // One receive is outstanding per connection, so only one thread counts
    // its received frames at a time: no interlocked add is needed.
    session->m_framesReceived.store(session->m_framesReceived.load(std::memory_order_relaxed) + 1,
                                    std::memory_order_relaxed);
    session->m_bytesReceived.store(
        session->m_bytesReceived.load(std::memory_order_relaxed) + length,
        std::memory_order_relaxed);
    // Returns before the statistics lock, so without extended statistics a received frame costs no
    // lock shared by all connections. The byte totals then stay at zero.
    if (!m_settings.extendedStatistics) return;
    std::lock_guard<std::mutex> guard(m_statsLock);
    m_period.bytesReceived += length;
    m_totals.bytesReceived += length;
}

void SAgent::CountSendCompleted(SSession* session, std::uint32_t bytes, std::uint32_t frames) {
    if (m_stats == nullptr) return;
    // Interlocked adds here, unlike the receive side, because one connection can have several
    // sends in flight.
    session->m_framesSent.fetch_add(frames, std::memory_order_relaxed);
    session->m_bytesSent.fetch_add(bytes, std::memory_order_relaxed);
    if (!m_settings.extendedStatistics) return;
    std::lock_guard<std::mutex> guard(m_statsLock);
    m_period.bytesSent += bytes;
    m_totals.bytesSent += bytes;
}

// The copy and the restart happen under one lock, so each event falls into exactly one period. The
// figures are worked out after the lock is let go.
SStatsSnapshot SAgent::TakeSnapshot(std::uint32_t now, std::uint32_t period) {
    SStatsRecord closed;
    {
        std::lock_guard<std::mutex> guard(m_statsLock);
        closed = m_period;
        m_period = SStatsRecord{};
        m_period.start = now;
        m_period.connectionsSeen = static_cast<std::uint32_t>(m_current);
        m_period.minimum = m_period.maximum = m_current;
        // Open connections are booked for the whole new period in advance: 3 connections and a
        // period of 60000 start at 180000, and one that leaves with 20000 to go brings it to
        // 160000.
        m_period.connectionTime = static_cast<std::int64_t>(m_current) * period;
    }
    return ComputeSnapshot(closed, now);
}

// Counted by CountConnect and CountDisconnect, so it moves only while a collector is attached;
// SessionCount gives the length of the list in any case.
std::int32_t SAgent::CurrentConnections() {
    std::lock_guard<std::mutex> guard(m_statsLock);
    return m_current;
}

}  // namespace zqm
