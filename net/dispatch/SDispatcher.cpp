#include "net/dispatch/SDispatcher.h"

#include "common/log/SLog.h"
#include "net/framing/SIoContext.h"
#include "net/session/SAgent.h"
#include "net/session/SSession.h"
#include "net/session/SSessionFactory.h"
#include "net/session/SStepSends.h"
#include "net/session/SWorker.h"
#include "platform/SocketError.h"

namespace zqm {

SDispatcher::~SDispatcher() {
    Stop();
    m_iocp.Close();
}

bool SDispatcher::Start(int threads, std::uint32_t spinWaitMicros) {
    if (m_started) return true;
    if (!m_iocp.IsOpen() && !m_iocp.Create()) return false;
    m_iocp.SetSpinWait(spinWaitMicros);
    m_started = true;
    m_running.store(true, std::memory_order_release);
    for (int i = 0; i < threads; ++i) m_threads.emplace_back([this] { Run(); });
    return true;
}

void SDispatcher::Stop() {
    if (!m_started) return;
    for (std::size_t i = 0; i < m_threads.size(); ++i) m_iocp.Post(0, 0, nullptr);
    for (std::thread& t : m_threads) t.join();
    m_threads.clear();
    m_started = false;
    m_running.store(false, std::memory_order_release);
}

namespace {
// A receive held back for a full queue waits for the dispatcher; when no
// dispatch event can be posted it must not wait forever.
void ResumeHeldBackReceive(SSession* session) {
    SWorker* worker = session->Agent()->m_worker;
    if (worker != nullptr) worker->ResumeReceive(session);
}
}  // namespace

void SDispatcher::PostHeld(SSession* session, std::uint32_t operation) {
    if (!session->TryAcquireHold()) return;  // the connection has ended
    SIoContext* c = TakeIoContext();
    if (c == nullptr) {
        session->CloseSocket(kCloseNoResources, 0);
        ResumeHeldBackReceive(session);
        session->ReleaseHold();
        return;
    }
    c->operation = operation;
    if (!m_iocp.Post(0, reinterpret_cast<std::uintptr_t>(session), &c->overlapped)) {
        GiveBackIoContext(c);
        session->CloseSocket(kCloseNoResources, 0);
        ResumeHeldBackReceive(session);
        session->ReleaseHold();
    }
}

void SDispatcher::PostDispatch(SSession* session, std::uint32_t count) {
    if (session->Agent()->m_settings.coalesceDispatch) {
        const auto n = static_cast<std::int32_t>(count);
        if (session->m_pendingDispatch.fetch_add(n) != 0) {
            return;  // a dispatch event is already waiting for this connection
        }
        PostHeld(session, IO_DISPATCH);
        return;
    }
    for (std::uint32_t i = 0; i < count; ++i) PostHeld(session, IO_DISPATCH);
}

void SDispatcher::PostSendNotify(SSession* session) { PostHeld(session, IO_SEND_NOTIFY); }

void SDispatcher::PostConnected(SSession* session) { PostHeld(session, IO_CONNECTED); }

void SDispatcher::PostDisconnect(SSession* session) {
    SOverlappedOp& event = session->m_endEvent;
    event.overlapped = platform::Overlapped{};
    event.operation = IO_DISCONNECT;
    if (!m_iocp.Post(0, reinterpret_cast<std::uintptr_t>(session), &event.overlapped)) {
        // Only a closed port refuses a post: no dispatcher thread is left to
        // end the connection, so it ends here.
        session->Agent()->Disconnect(session);
    }
}

namespace {
// The dispatcher whose Run the calling thread is in, if any.
thread_local const SDispatcher* t_dispatcher = nullptr;
}  // namespace

bool SDispatcher::IsDispatcherThread() const { return t_dispatcher == this; }

bool SDispatcher::OnDispatcherThread() { return t_dispatcher != nullptr; }

bool SDispatcher::CallerHasMoreWaiting() {
    return t_dispatcher != nullptr && t_dispatcher->m_iocp.HasQueued();
}

void SDispatcher::Run() {
    t_dispatcher = this;
    for (;;) {
        std::uint32_t bytes = 0;
        std::uintptr_t key = 0;
        platform::Overlapped* ov = nullptr;
        if (!m_iocp.GetStatus(&bytes, &key, &ov, platform::kInfinite)) {
            const std::uint32_t error = platform::LastSocketError();
            if (error == platform::winerr::kAbandonedWait) return;  // the port is gone
            if (m_log != nullptr) {
                m_log->WriteFormatted(1, 1, "SDispatcher::Run():exit thread, iocp_getstatus%d",
                                      static_cast<int>(error));
            }
            continue;
        }
        if (key == 0) return;
        if (ov == nullptr) continue;
        auto* session = reinterpret_cast<SSession*>(key);
        SOverlappedOp* op = SOverlappedOp::From(ov);
        if (op->operation == IO_DISCONNECT) {
            // The session's own end event, not a pooled context.
            session->Agent()->Disconnect(session);
            continue;
        }
        auto* c = static_cast<SIoContext*>(op);
        switch (c->operation) {
            case IO_DISPATCH: {
                GiveBackIoContext(c);
                if (!session->Agent()->m_settings.coalesceDispatch) {
                    session->DispatchNext();
                } else {
                    const std::int32_t n = session->m_pendingDispatch.load();
                    if (n != 0) {
                        session->DispatchRun(static_cast<std::uint32_t>(n));
                        if (session->m_pendingDispatch.fetch_sub(n) - n > 0) {
                            PostHeld(session, IO_DISPATCH);
                        }
                    }
                }
                // Always an exchange on the parked receive (see
                // SWorker::ParkReceive): either it finds the receive parked
                // or the worker sees the packets taken here, so a parked
                // receive is never left behind.
                ResumeHeldBackReceive(session);
                session->ReleaseHold();
                break;
            }
            case IO_SEND_NOTIFY:
                session->OnSendCompleted();
                GiveBackIoContext(c);
                session->ReleaseHold();
                break;
            case IO_CONNECTED: {
                GiveBackIoContext(c);
                SSessionFactory* factory = session->Agent()->m_factory;
                if (factory != nullptr) {
                    SStepSends step(session);
                    factory->Connected(session);
                }
                session->ReleaseHold();
                break;
            }
            default:
                GiveBackIoContext(c);
                break;
        }
    }
}

}  // namespace zqm
