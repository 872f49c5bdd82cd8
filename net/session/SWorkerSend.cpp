// SWorker's send path: gathered sends of a connection's batches, posted
// at once or handed over to an idle worker, their completions (inline on
// the sending thread or from the port) and the next batch each completion
// starts. Every failed send or completion ends through EndSend.
#include <cinttypes>
#include <cstdio>

#include "common/log/SLog.h"
#include "net/dispatch/SDispatcher.h"
#include "net/session/SAgent.h"
#include "net/session/SSession.h"
#include "net/session/SWorker.h"
#include "platform/SocketError.h"

namespace zqm {

namespace err = platform::winerr;

namespace {

bool ExpectedOnSend(std::uint32_t e) {
    return e == err::kWsaEconnreset || e == err::kWsaEnotsock || e == err::kWsaEconnaborted;
}

}  // namespace

namespace {
// Sends completed at once are handled on the sending thread, this many deep
// at most (a completion sends the next batch, which may complete at once).
constexpr int kMaxInlineSendDepth = 4;
thread_local int t_inlineSendDepth = 0;
}  // namespace

void SWorker::EndSend(SSession* session, SSendContext* batch, std::uint32_t reason,
                      std::uint32_t error) {
    GiveBackSendContext(batch);
    session->CloseSocket(reason, error);
    session->ReleaseHold();
}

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
        // No hold was taken for this send, so none is released.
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
    // Not the last hold: the receive chain still holds the session, since
    // it can only end after taking the lock held here.
    EndSend(session, batch, kCloseSendFailed, 0);
}

void SWorker::OnSendCompletion(SSession* session, bool ok, std::uint32_t bytes, std::uint32_t error,
                               SSendContext* batch) {
    if (ok) {
        if (bytes > 0) {
            IOSend(session, bytes, batch);
        } else {
            Log("SWorker::Run(): IO_SEND_COMPLETED IOSize=0");
            EndSend(session, batch, kCloseSendFailed, 0);
        }
        return;
    }
    RecordFailedCompletion(session, error);
    EndSend(session, batch, kCloseSendFailed, 0);
}

void SWorker::IOSend(SSession* session, std::uint32_t n, SSendContext* batch) {
    SAgent* agent = session->Agent();
    batch->sent += n;
    if (batch->sent != batch->total) {
        const std::uint32_t error = platform::LastSocketError();
        if (m_log != nullptr) {
            char text[512];
            std::snprintf(text, sizeof text,
                          "SWorker::IOSend():Send not completed_%d pt=(%d,%d,%d,%d,%d)(%d, "
                          "%" PRId64 ",%" PRId64 ")",
                          static_cast<int>(error), session->Socket(), static_cast<int>(n),
                          static_cast<int>(batch->sent), static_cast<int>(batch->total),
                          static_cast<int>(batch->count),
                          static_cast<int>(session->SendsInFlight()),
                          static_cast<std::int64_t>(session->BytesReceived()),
                          static_cast<std::int64_t>(session->BytesSent()));
            Log(text);
        }
        EndSend(session, batch, kCloseShortSend, error);
        return;
    }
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
    session->ReleaseHold();
}

}  // namespace zqm
