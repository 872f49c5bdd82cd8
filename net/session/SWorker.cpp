#include "net/session/SWorker.h"

#include <atomic>
#include <cinttypes>
#include <cstdio>

#include "common/log/SLog.h"
#include "net/dispatch/SDispatcher.h"
#include "net/framing/SRecvHint.h"
#include "net/framing/SStreamCutter.h"
#include "net/session/SAgent.h"
#include "net/session/SSession.h"
#include "platform/SocketError.h"

namespace zqm {

namespace err = platform::winerr;

namespace {

bool ExpectedOnReceive(std::uint32_t e) {
    return e == err::kWsaEconnreset || e == err::kWsaEconnaborted || e == err::kWsaEdiscon ||
           e == err::kWsaEnotsock || e == err::kWsaEintr;
}

bool ExpectedOnSend(std::uint32_t e) {
    return e == err::kWsaEconnreset || e == err::kWsaEnotsock || e == err::kWsaEconnaborted;
}

bool ExpectedOnCompletion(std::uint32_t e) {
    return e == err::kWsaEnotsock || e == err::kWsaEconnreset || e == err::kWsaEconnaborted ||
           e == err::kNetnameDeleted || e == err::kWsaEintr || e == err::kConnectionAborted;
}

// What a connection may still add to its receive queue now: storage within
// its own bound, and frames within its guaranteed share or what all the
// agent's connections together have left, whichever is more. The
// dispatcher only lowers what is held, so room stays allowed while frames
// are gathered; other connections may take some of the shared room
// meanwhile, which only lets the shared count run over a little.
struct ReceiveRoom {
    std::uint32_t bytes;
    std::uint32_t frames;
};

ReceiveRoom RoomNow(SAgent* agent, SSession* session) {
    const SAgentSettings& s = agent->m_settings;
    const std::uint32_t held = session->QueuedReceiveBytes();
    ReceiveRoom room{held < s.maxHeldReceiveBytes ? s.maxHeldReceiveBytes - held : 0, 0};
    const std::uint32_t guaranteed =
        s.guaranteedHeldReceiveFrames > 0 ? s.guaranteedHeldReceiveFrames : 1;
    const std::uint32_t own = session->QueuedReceiveFrames();
    const std::uint32_t all = agent->m_heldFrames.load(std::memory_order_relaxed);
    if (own < guaranteed) room.frames = guaranteed - own;
    if (all < s.sharedHeldReceiveFrames && s.sharedHeldReceiveFrames - all > room.frames) {
        room.frames = s.sharedHeldReceiveFrames - all;
    }
    return room;
}

// True when a connection's next receive must wait for the dispatcher. Then
// the connection holds at least one frame (its guaranteed share is at least
// one), so a dispatch event is coming that lets the receive go on.
bool ReceiveHeldFull(SSession* session) {
    const ReceiveRoom room = RoomNow(session->Agent(), session);
    return room.bytes == 0 || room.frames == 0;
}

}  // namespace

// Takes the frames cut out of a connection's receives. With a dispatcher
// they are gathered and handed over together (one append and one post), and
// a cut stops once the connection's frames, handed over or gathered, use up
// its room (RoomNow); without one each goes to the application at once.
// The receive loop decides when gathered frames are handed over: a gather
// may span several receives served from the read-ahead buffer.
class SWorker::Gather final : public SFrameSink {
public:
    Gather(SAgent* agent, SSession* session)
        : m_agent(agent), m_session(session), m_gather(agent->m_dispatcher != nullptr),
          m_room(m_gather ? RoomNow(agent, session) : ReceiveRoom{0, 0}) {}
    bool OnFrame(SPacket* packet) override {
        if (!m_gather) {
            m_agent->Deliver(m_session, packet);
            return true;
        }
        if (!m_agent->Admit(m_session, packet)) return true;
        packet->m_next = nullptr;
        if (m_tail != nullptr) m_tail->m_next = packet; else m_head = packet;
        m_tail = packet;
        NoteAddress(packet);
        ++m_count;
        m_bytes += packet->Capacity();
        return !Full();
    }
    // True when the last cut stopped for want of room.
    bool Full() const { return m_gather && (m_bytes >= m_room.bytes || m_count >= m_room.frames); }
    void Flush() {
        if (m_count == 0) return;
        m_agent->DeliverChain(m_session, m_head, m_tail, m_count, m_bytes, m_hints);
        m_head = m_tail = nullptr;
        m_count = 0;
        m_bytes = 0;
        m_hints = m_lastHint = nullptr;
        m_noHints = false;
        m_room = RoomNow(m_agent, m_session);
    }
    ~Gather() { GiveBackRecvHints(m_hints); }

private:
    // Records the packet's address for the dispatcher's prefetch (see
    // SRecvHint); without a record to be had, the rest of the chain goes
    // without.
    void NoteAddress(SPacket* packet) {
        if (m_noHints) return;
        if (m_lastHint == nullptr || m_lastHint->count == SRecvHint::kSlots) {
            SRecvHint* h = TakeRecvHint();
            if (h == nullptr) {
                m_noHints = true;
                return;
            }
            h->first = m_count;
            h->m_next = nullptr;
            if (m_lastHint != nullptr) m_lastHint->m_next = h; else m_hints = h;
            m_lastHint = h;
        }
        m_lastHint->packets[m_lastHint->count++] = packet;
    }

    SAgent* m_agent;
    SSession* m_session;
    const bool m_gather;
    ReceiveRoom m_room;
    SPacket* m_head = nullptr;
    SPacket* m_tail = nullptr;
    std::uint32_t m_count = 0;
    std::uint32_t m_bytes = 0;
    SRecvHint* m_hints = nullptr;
    SRecvHint* m_lastHint = nullptr;
    bool m_noHints = false;
};

SWorker::~SWorker() {
    Stop();
    m_iocp.Close();
}

void SWorker::Log(const char* text) {
    if (m_log != nullptr) m_log->WriteNumbered(1, 1, text);
}

bool SWorker::Start(int threads, std::uint32_t spinWaitMicros) {
    if (m_started) return true;
    if (threads < 1) threads = 1;
    if (threads > kMaxThreads) threads = kMaxThreads;
    if (!m_iocp.IsOpen() && !m_iocp.Create()) return false;
    m_iocp.SetSpinWait(spinWaitMicros);
    m_started = true;
    for (int i = 0; i < threads; ++i) m_threads.emplace_back([this] { Run(); });
    return true;
}

void SWorker::Stop() {
    if (!m_started) return;
    for (std::size_t i = 0; i < m_threads.size(); ++i) m_iocp.Post(0, 0, nullptr);
    for (std::thread& t : m_threads) t.join();
    m_threads.clear();
    m_started = false;
}

bool SWorker::AssociateDevice(platform::SocketHandle socket, SSession* session) {
    return m_iocp.Associate(socket, reinterpret_cast<std::uintptr_t>(session));
}

void SWorker::RecvPost(SSession* session) {
    SIoContext* c = TakeIoContext();
    if (c == nullptr) {
        session->CloseSocket(kCloseNoResources, 0);
        Log("SWorker::RecvPost():Alloc context");
        session->ReleaseHold();
        return;
    }
    c->packet = TakeReceiveBuffer();
    if (c->packet == nullptr) {
        session->CloseSocket(kCloseNoResources, 0);
        GiveBackIoContext(c);
        Log("SWorker::RecvPost():Alloc packet buffer");
        session->ReleaseHold();
        return;
    }
    c->operation = IO_RECV_COMPLETED;
    c->held = 0;
    c->buffer.buf = c->packet->data;
    c->buffer.len = kMaxFrame;
    Recv(session, c);
}

namespace {
// Receives that complete at once (from read-ahead, or data already there)
// are handled by the worker that posted them, this many in a row at most
// before one goes through the port and other connections get their turn:
// one read-ahead fill (64 KiB) of full receives, so that a busy connection's
// frames reach the dispatcher in one hand-over per fill, not two.
constexpr int kMaxInlineReceives = 32;
// The worker whose Run the calling thread is in, if any: only a worker
// completes receives inline (a receive's frames reach the application on a
// worker or the dispatcher, never on the acceptor or an application thread).
thread_local const SWorker* t_worker = nullptr;
}  // namespace

void SWorker::Recv(SSession* session, SIoContext* context) {
    Gather gather(session->Agent(), session);
    ReceiveLoop(session, context, gather);
}

void SWorker::ReceiveLoop(SSession* session, SIoContext* context, Gather& gather) {
    // The frames of receives served from the read-ahead buffer are gathered
    // over those receives and handed over once (as the frames of one large
    // receive would be), but only while the next receive is sure to complete
    // on this thread: a receive that goes through the port completes on any
    // worker, and its frames must not overtake the ones gathered here.
    bool aheadNext = platform::ReadAheadLeft(&context->overlapped) > 0;
    // What the read-ahead buffer holds starts with a whole frame, to be cut
    // where it lies; false after a cut left only part of a frame there,
    // which the next receive takes into the buffer instead (cutting it
    // again would find the same part, round after round).
    bool cutAhead = true;
    for (int round = 0;; ++round) {
        // Frames a cut left in the buffer when it stopped at the held-back
        // limit are cut before anything is read: they may be all the peer
        // sends, and the buffer may have no room left for a receive.
        if (session->IsOpen() && HoldsCompleteFrame(*context)) {
            if (!OnReceived(session, context, 0, gather)) return;
            continue;
        }
        const bool inlineTurn = t_worker == this && round < kMaxInlineReceives;
        // Read-ahead bytes after a frame's end are cut where they lie (one
        // copy of each frame, instead of a receive's copy into the buffer
        // first); a frame the buffer has begun is completed by a receive
        // of just its rest, after which the buffer is empty again.
        if (inlineTurn && aheadNext && session->IsOpen()) {
            if (context->held == 0 && cutAhead) {
                bool lent = false;
                if (!CutReadAhead(session, context, gather, &lent, &cutAhead)) return;
                aheadNext = lent && platform::ReadAheadLeft(&context->overlapped) > 0;
                continue;
            }
            const std::uint32_t rest = BytesToFrameEnd(*context);
            if (rest > 0 && rest < context->buffer.len) context->buffer.len = rest;
        }
        if (!inlineTurn || !aheadNext) gather.Flush();
        std::uint32_t error = 0;
        bool completed = false;
        platform::SocketHandle socket;
        {
            std::lock_guard<std::recursive_mutex> guard(session->m_lock);
            socket = session->Socket();
            if (socket != platform::kInvalidSocket) {
                const unsigned flags = inlineTurn ? platform::kCompleteInline : 0;
                const int rc = platform::ReceiveOverlapped(socket, &context->buffer,
                                                           &context->overlapped, flags);
                if (rc == 0) return;
                if (rc == 1) {
                    completed = true;
                } else {
                    error = platform::LastSocketError();
                    // Never with frames gathered: read-ahead bytes complete a receive at once.
                    if (error == err::kIoPending) return;
                }
            }
        }
        if (completed) {
            // Handled here as the port would have delivered it.
            const std::uint32_t e = context->overlapped.internalError;
            const std::uint32_t bytes = context->overlapped.internalBytes;
            aheadNext = platform::ReadAheadLeft(&context->overlapped) > 0;
            cutAhead = true;
            if (e != 0 || bytes == 0) gather.Flush();  // the frames before the close first
            platform::SetLastSocketError(e);
            if (!OnReceiveCompletion(session, context, e == 0, bytes, e, gather)) return;
            continue;
        }
        gather.Flush();
        if (socket == platform::kInvalidSocket) {
            session->CloseSocket(kCloseReceiveOnClosed, 0);
            GiveBackIoContext(context);
            session->ReleaseHold();
            return;
        }
        if (!ExpectedOnReceive(error) && m_log != nullptr) {
            char text[256];
            std::snprintf(text, sizeof text, "SWorker::Recv():WSARecv()_%d (%d,%d,%d)",
                          static_cast<int>(error), socket, static_cast<int>(context->held),
                          static_cast<int>(context->buffer.len));
            Log(text);
        }
        session->CloseSocket(kCloseReceiveFailed, error);
        GiveBackIoContext(context);
        session->ReleaseHold();
        return;
    }
}

bool SWorker::OnReceiveCompletion(SSession* session, SIoContext* context, bool ok,
                                  std::uint32_t bytes, std::uint32_t error, Gather& gather) {
    if (!ok) {
        RecordFailedCompletion(session, error);
        GiveBackIoContext(context);
        session->CloseSocket(kCloseReceiveOnClosed, 0);
        session->ReleaseHold();
        return false;
    }
    if (bytes == 0) {
        session->CloseSocket(kClosePeerClosed, platform::LastSocketError());
        GiveBackIoContext(context);
        session->ReleaseHold();
        return false;
    }
    return OnReceived(session, context, bytes, gather);
}

namespace {
// Sends completed at once are handled on the sending thread, this many deep
// at most (a completion sends the next batch, which may complete at once).
constexpr int kMaxInlineSendDepth = 4;
thread_local int t_inlineSendDepth = 0;
}  // namespace

bool SWorker::CanCompleteSendInline(SSession* session) const {
    // Without a dispatcher the send-completion callback would run inside the
    // application's own send call: then every completion goes through the port.
    const SAgent* agent = session->Agent();
    return t_inlineSendDepth < kMaxInlineSendDepth &&
           (agent->m_dispatcher != nullptr || !agent->m_settings.notifySendCompletion);
}

void SWorker::Send(SSession* session, SSendContext* batch) {
    std::lock_guard<std::recursive_mutex> guard(session->m_lock);
    if (HandOver(session, batch)) return;
    PostSend(session, batch);
}

bool SWorker::HandOver(SSession* session, SSendContext* batch) {
    if (session->m_handedHead == nullptr) {
        // A dispatcher with more events waiting leaves the send to a worker
        // that has nothing to do: a send on loopback or a fast network costs
        // the sending thread the delivery too, and the one dispatcher thread
        // would bound every connection's replies. A dispatcher with nothing
        // else to do sends at once, so a lone connection's reply takes no
        // detour; and so does one whose workers are all busy, since the
        // send would only wait behind their work while the dispatcher has
        // time for it.
        if (!SDispatcher::CallerHasMoreWaiting() || !m_iocp.HasIdleThread() ||
            !session->TryAcquireHold()) {
            return false;
        }
        SOverlappedOp& event = session->m_sendStartEvent;
        event.overlapped = platform::Overlapped{};
        event.operation = IO_SEND_START;
        if (!m_iocp.Post(0, reinterpret_cast<std::uintptr_t>(session), &event.overlapped)) {
            // The workers' port refuses a post only once it is closed, and
            // the engine closes it after the dispatcher has stopped: sent
            // here as from any other thread.
            session->ReleaseHold();
            return false;
        }
        session->m_handedHead = batch;
    } else {
        // Behind batches handed over already, from any thread: in line after
        // them, so that the connection's sends go out in order.
        session->m_handedTail->m_next = batch;
    }
    batch->m_next = nullptr;
    session->m_handedTail = batch;
    return true;
}

void SWorker::PostHandedSends(SSession* session) {
    {
        std::lock_guard<std::recursive_mutex> guard(session->m_lock);
        // One at a time from the list: a send that completes at once starts
        // the next queued batch from within, which then lines up behind the
        // batches still handed over.
        while (SSendContext* batch = session->m_handedHead) {
            session->m_handedHead = batch->m_next;
            if (session->m_handedHead == nullptr) session->m_handedTail = nullptr;
            batch->m_next = nullptr;
            PostSend(session, batch);
        }
    }
    session->ReleaseHold();
}

void SWorker::PostSend(SSession* session, SSendContext* batch) {
    const platform::SocketHandle socket = session->Socket();
    if (socket == platform::kInvalidSocket || !session->TryAcquireHold()) {
        session->m_pendingSends.fetch_sub(1);
        GiveBackSendContext(batch);
        session->CloseSocket(kCloseSendFailed, 0);
        return;
    }
    const unsigned flags = CanCompleteSendInline(session) ? platform::kCompleteInline : 0;
    const int rc =
        platform::SendOverlapped(socket, batch->buffers, batch->count, &batch->overlapped, flags);
    if (rc == 0) return;
    if (rc == 1) {
        // Completed at once: handled here as the port would have delivered it,
        // without waking a worker for it.
        ++t_inlineSendDepth;
        const std::uint32_t error = batch->overlapped.internalError;
        platform::SetLastSocketError(error);
        OnSendCompletion(session, error == 0, batch->overlapped.internalBytes, error, batch);
        --t_inlineSendDepth;
        return;
    }
    const std::uint32_t error = platform::LastSocketError();
    if (error == err::kIoPending) return;
    session->m_pendingSends.fetch_sub(1);
    if (!ExpectedOnSend(error) && m_log != nullptr) {
        char text[256];
        std::snprintf(text, sizeof text, "SWorker::Send():WSASend()_%d (%d,%d,%d)",
                      static_cast<int>(error), socket, static_cast<int>(batch->count),
                      static_cast<int>(batch->total));
        Log(text);
    }
    GiveBackSendContext(batch);
    session->CloseSocket(kCloseSendFailed, 0);
    // Not the last hold: the receive chain still holds the session, since
    // it can only end after taking the lock held here.
    session->ReleaseHold();
}

void SWorker::OnSendCompletion(SSession* session, bool ok, std::uint32_t bytes,
                               std::uint32_t error, SSendContext* batch) {
    if (ok) {
        if (bytes > 0) {
            IOSend(session, bytes, batch);
        } else {
            GiveBackSendContext(batch);
            session->CloseSocket(kCloseSendFailed, 0);
            Log("SWorker::Run(): IO_SEND_COMPLETED IOSize=0");
            session->ReleaseHold();
        }
        return;
    }
    RecordFailedCompletion(session, error);
    GiveBackSendContext(batch);
    session->CloseSocket(kCloseSendFailed, 0);
    session->ReleaseHold();
}

void SWorker::RecordFailedCompletion(SSession* session, std::uint32_t error) {
    if (ExpectedOnCompletion(error)) {
        session->RecordClose(kClosePeerClosed, error);
        return;
    }
    session->RecordClose(kCloseReceiveOnClosed, error);
    if (m_log != nullptr) {
        char text[128];
        std::snprintf(text, sizeof text, "SWorker::Run():m_iocp.GetStatus() %d (%d)",
                      static_cast<int>(error), session->Socket());
        Log(text);
    }
}

void SWorker::IOSend(SSession* session, std::uint32_t n, SSendContext* batch) {
    SAgent* agent = session->Agent();
    batch->sent += n;
    if (batch->sent == batch->total) {
        if (agent->m_stats != nullptr) agent->CountSendCompleted(session, batch->total, batch->count);
        if (session->IsOpen()) {
            std::lock_guard<std::recursive_mutex> guard(session->m_lock);
            SSendContext* next = agent->m_settings.coalesceSends ? session->m_sendQueue.TakeIfFull()
                                                                 : session->m_sendQueue.TakeAny();
            if (next != nullptr) {
                session->m_pendingSends.fetch_add(1);
                Send(session, next);
            }
        }
        session->m_pendingSends.fetch_sub(1);
        if (agent->m_settings.notifySendCompletion) {
            if (agent->m_dispatcher != nullptr) {
                agent->m_dispatcher->PostSendNotify(session);
            } else {
                session->OnSendCompleted();
            }
        }
        GiveBackSendContext(batch);
    } else {
        const std::uint32_t error = platform::LastSocketError();
        if (m_log != nullptr) {
            char text[512];
            std::snprintf(text, sizeof text,
                          "SWorker::IOSend():Send not completed_%d pt=(%d,%d,%d,%d,%d)(%d, "
                          "%" PRId64 ",%" PRId64 ")",
                          static_cast<int>(error), session->Socket(), static_cast<int>(n),
                          static_cast<int>(batch->sent), static_cast<int>(batch->total),
                          static_cast<int>(batch->count),
                          static_cast<int>(session->m_pendingSends.load()),
                          static_cast<std::int64_t>(session->m_bytesReceived.load()),
                          static_cast<std::int64_t>(session->m_bytesSent.load()));
            Log(text);
        }
        GiveBackSendContext(batch);
        session->CloseSocket(kCloseShortSend, error);
    }
    session->ReleaseHold();
}

bool SWorker::PostAccept(platform::SocketHandle listening, SAcceptContext* context) {
    context->listening = listening;
    if (context->accepted == platform::kInvalidSocket) context->accepted = platform::CreateTcpSocket();
    return platform::AcceptOverlapped(listening, context->accepted, context->addresses,
                                      &context->overlapped);
}

void SWorker::IOAccept(SAcceptContext* context) {
    if (platform::UpdateAcceptContext(context->accepted, context->listening) != 0) {
        const std::uint32_t error = platform::LastSocketError();
        GiveBackAcceptContext(context);
        if (m_log != nullptr) {
            m_log->WriteFormatted(1, 1, "SWorker::IOAccept():setsockopt() %d",
                                  static_cast<int>(error));
        }
        return;
    }
    platform::SocketAddressV4 local;
    platform::SocketAddressV4 remote;
    platform::AcceptAddresses(context->addresses, &local, &remote);
    const platform::SocketHandle accepted = context->accepted;
    context->accepted = platform::kInvalidSocket;  // OnAccept owns it now
    SAcceptDescriptor* d = context->descriptor;
    d->agent->OnAccept(accepted, d->factoryArgument, &remote);
    if (!d->rearm) {
        GiveBackAcceptContext(context);
        return;
    }
    context->overlapped = platform::Overlapped{};
    if (!PostAccept(context->listening, context)) {
        const std::uint32_t error = platform::LastSocketError();
        GiveBackAcceptContext(context);
        if (m_log != nullptr) {
            m_log->WriteFormatted(1, 1, "SWorker::IOAccept():AcceptEx() %d",
                                  static_cast<int>(error));
        }
    }
}

void SWorker::ResumeReceive(SSession* session) {
    SIoContext* c = session->m_parkedReceive.exchange(nullptr);
    if (c != nullptr) Recv(session, c);
}

bool SWorker::ParkReceive(SSession* session, SIoContext* context) {
    // An exchange, as the dispatcher's after each dispatch event: the two are
    // ordered, so either the dispatcher takes the parked receive or this
    // thread sees the packets it took and takes the receive back itself
    // (exactly one side gets it). Taken back, the caller posts it: posting
    // from here would nest one receive chain inside another.
    session->m_parkedReceive.exchange(context);
    // A closed connection may have no dispatch event coming to take it back
    // (the post failed for want of a context): its receive goes on at once,
    // finds the socket closed and ends the chain. A close by another thread
    // comes before that thread's own exchange, so either it is seen here or
    // that exchange finds the receive parked.
    if (session->IsOpen() && ReceiveHeldFull(session)) return false;
    return session->m_parkedReceive.exchange(nullptr) != nullptr;
}

bool SWorker::OnReceived(SSession* session, SIoContext* context, std::uint32_t n,
                         Gather& gather) {
    return AfterCut(session, context, CutReceived(*context, n, gather), gather);
}

bool SWorker::CutReadAhead(SSession* session, SIoContext* context, Gather& gather, bool* lent,
                           bool* cutMore) {
    platform::ReadAheadLoan loan;
    {
        std::lock_guard<std::recursive_mutex> guard(session->m_lock);
        const platform::SocketHandle socket = session->Socket();
        *lent = socket != platform::kInvalidSocket && loan.Take(socket);
    }
    *cutMore = false;
    if (!*lent) return true;
    std::uint32_t taken = 0;
    const CutResult result = CutInPlace(loan.Data(), loan.Size(), &taken, gather);
    // A cut stops at a frame that has not come whole, or for want of room
    // (the gather is full): only after the latter do the bytes left start
    // a whole frame.
    *cutMore = result == CutResult::kReceiveNext && gather.Full();
    loan.GiveBack(taken, &context->overlapped);
    return AfterCut(session, context, result, gather);
}

bool SWorker::AfterCut(SSession* session, SIoContext* context, CutResult result,
                       Gather& gather) {
    switch (result) {
        case CutResult::kReceiveNext:
            // Frames gathered in room to spare leave with the receive loop's
            // next hand-over; a cut stopped for want of room hands them over
            // now, and the receive waits if the dispatcher has not worked the
            // queue down.
            if (!gather.Full()) return true;
            gather.Flush();
            return !ReceiveHeldFull(session) || ParkReceive(session, context);
        case CutResult::kBadLength:
            gather.Flush();  // the frames before a bad length are delivered too
            session->CloseSocket(kCloseBadLength, 0);
            break;
        case CutResult::kNoBuffer:
            gather.Flush();
            session->CloseSocket(kCloseNoResources, 0);
            break;
    }
    GiveBackIoContext(context);
    session->ReleaseHold();
    return false;
}

void SWorker::Run() {
    // A completion this thread queues while handling one (a send that
    // completed at once, a receive served from read-ahead) is its own next.
    platform::CompletionPort::ServiceThread serving(m_iocp);
    t_worker = this;
    for (;;) {
        std::uint32_t bytes = 0;
        std::uintptr_t key = 0;
        platform::Overlapped* ov = nullptr;
        const bool ok = m_iocp.GetStatus(&bytes, &key, &ov, platform::kInfinite);
        if (ok) {
            if (key == 0) return;
            if (ov == nullptr) {
                Log("SWorker::Run():m_iocp.GetStatus() context null");
                continue;
            }
            SOverlappedOp* op = SOverlappedOp::From(ov);
            auto* session = reinterpret_cast<SSession*>(key);
            switch (op->operation) {
                case IO_RECV_COMPLETED: {
                    auto* c = static_cast<SIoContext*>(op);
                    Gather gather(session->Agent(), session);
                    if (OnReceiveCompletion(session, c, true, bytes, 0, gather))
                        ReceiveLoop(session, c, gather);
                    break;
                }
                case IO_SEND_COMPLETED:
                    OnSendCompletion(session, true, bytes, 0, static_cast<SSendContext*>(op));
                    break;
                case IO_ACCEPT_COMPLETED:
                    IOAccept(static_cast<SAcceptContext*>(op));
                    break;
                case IO_SEND_START:
                    PostHandedSends(session);
                    break;
                default:
                    Log("SWorker::Run():io_operation");
                    break;
            }
            continue;
        }
        const std::uint32_t error = platform::LastSocketError();
        if (key == 0) {
            if (m_log != nullptr) {
                m_log->WriteFormatted(1, 1,
                                      "SWorker::Run():m_iocp.GetStatus() failed thread shutdown "
                                      "KEY=0 %d",
                                      static_cast<int>(error));
            }
            return;
        }
        if (ov == nullptr) {
            if (m_log != nullptr) {
                m_log->WriteFormatted(1, 1, "SWorker::Run():m_iocp.GetStatus() failed context=0 %d",
                                      static_cast<int>(error));
            }
            continue;
        }
        SOverlappedOp* op = SOverlappedOp::From(ov);
        if (op->operation == IO_ACCEPT_COMPLETED) {
            GiveBackAcceptContext(static_cast<SAcceptContext*>(op));
            continue;
        }
        auto* session = reinterpret_cast<SSession*>(key);
        switch (op->operation) {
            case IO_RECV_COMPLETED: {
                Gather gather(session->Agent(), session);
                OnReceiveCompletion(session, static_cast<SIoContext*>(op), false, bytes, error,
                                    gather);
                break;
            }
            case IO_SEND_COMPLETED:
                OnSendCompletion(session, false, bytes, error, static_cast<SSendContext*>(op));
                break;
            default:
                RecordFailedCompletion(session, error);
                break;
        }
    }
}

}  // namespace zqm
