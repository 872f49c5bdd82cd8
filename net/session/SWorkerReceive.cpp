// SWorker's receive chain: one receive outstanding per connection from
// RecvPost until the chain ends, its bytes cut into frames and handed to
// the agent; a receive waits while the connection's received frames fill
// their room, until the dispatcher works them down. Every way the chain
// ends goes through EndReceive.
#include <cstdio>

#include "common/log/SLog.h"
#include "net/framing/SRecvHint.h"
#include "net/framing/SStreamCutter.h"
#include "net/session/SAgent.h"
#include "net/session/SSession.h"
#include "net/session/SWorker.h"
#include "platform/SocketError.h"

namespace zqm {

namespace err = platform::winerr;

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
// Kept beside the receive loop that reads it every round.
thread_local const SWorker* t_worker = nullptr;

bool ExpectedOnReceive(std::uint32_t e) {
    return e == err::kWsaEconnreset || e == err::kWsaEconnaborted || e == err::kWsaEdiscon ||
           e == err::kWsaEnotsock || e == err::kWsaEintr;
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
        : m_agent(agent),
          m_session(session),
          m_gather(agent->m_dispatcher != nullptr),
          m_room(m_gather ? RoomNow(agent, session) : ReceiveRoom{0, 0}) {}
    bool OnFrame(SPacket* packet) override {
        if (!m_gather) {
            m_agent->Deliver(m_session, packet);
            return true;
        }
        if (!m_agent->Admit(m_session, packet)) return true;
        packet->m_next = nullptr;
        if (m_tail != nullptr)
            m_tail->m_next = packet;
        else
            m_head = packet;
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
            if (m_lastHint != nullptr)
                m_lastHint->m_next = h;
            else
                m_hints = h;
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

void SWorker::MarkWorkerThread() { t_worker = this; }

bool SWorker::OnWorkerThread() { return t_worker != nullptr; }

void SWorker::EndReceive(SSession* session, SIoContext* context, std::uint32_t reason,
                         std::uint32_t error) {
    session->CloseSocket(reason, error);
    if (context != nullptr) GiveBackIoContext(context);
    session->ReleaseHold();
}

void SWorker::RecvPost(SSession* session) {
    SIoContext* c = TakeIoContext();
    if (c == nullptr) {
        Log("SWorker::RecvPost():Alloc context");
        EndReceive(session, nullptr, kCloseNoResources, 0);
        return;
    }
    c->packet = TakeReceiveBuffer();
    if (c->packet == nullptr) {
        Log("SWorker::RecvPost():Alloc packet buffer");
        EndReceive(session, c, kCloseNoResources, 0);
        return;
    }
    c->operation = IO_RECV_COMPLETED;
    c->held = 0;
    c->buffer.buf = c->packet->data;
    c->buffer.len = kMaxFrame;
    Recv(session, c);
}

void SWorker::ReceiveCompleted(SSession* session, SIoContext* context, bool ok, std::uint32_t bytes,
                               std::uint32_t error) {
    Gather gather(session->Agent(), session);
    if (OnReceiveCompletion(session, context, ok, bytes, error, gather)) {
        ReceiveLoop(session, context, gather);
    }
}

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
            EndReceive(session, context, kCloseReceiveOnClosed, 0);
            return;
        }
        if (!ExpectedOnReceive(error) && m_log != nullptr) {
            char text[256];
            std::snprintf(text, sizeof text, "SWorker::Recv():WSARecv()_%d (%d,%d,%d)",
                          static_cast<int>(error), socket, static_cast<int>(context->held),
                          static_cast<int>(context->buffer.len));
            Log(text);
        }
        EndReceive(session, context, kCloseReceiveFailed, error);
        return;
    }
}

bool SWorker::OnReceiveCompletion(SSession* session, SIoContext* context, bool ok,
                                  std::uint32_t bytes, std::uint32_t error, Gather& gather) {
    if (!ok) {
        RecordFailedCompletion(session, error);
        EndReceive(session, context, kCloseReceiveOnClosed, 0);
        return false;
    }
    if (bytes == 0) {
        EndReceive(session, context, kClosePeerClosed, platform::LastSocketError());
        return false;
    }
    return OnReceived(session, context, bytes, gather);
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

bool SWorker::OnReceived(SSession* session, SIoContext* context, std::uint32_t n, Gather& gather) {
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

bool SWorker::AfterCut(SSession* session, SIoContext* context, CutResult result, Gather& gather) {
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
            EndReceive(session, context, kCloseBadLength, 0);
            return false;
        case CutResult::kNoBuffer:
            gather.Flush();
            EndReceive(session, context, kCloseNoResources, 0);
            return false;
    }
    return false;
}

}  // namespace zqm
