// SWorker: its threads, the completion loop that hands each completion to
// the receive chain (SWorkerReceive.cpp) or the send path (SWorkerSend.cpp),
// and pre-posted accepts.
#include "net/session/SWorker.h"

#include <cstdio>

#include "common/log/SLog.h"
#include "net/session/SAgent.h"
#include "net/session/SSession.h"
#include "platform/SocketError.h"

namespace zqm {

namespace err = platform::winerr;

namespace {

bool ExpectedOnCompletion(std::uint32_t e) {
    return e == err::kWsaEnotsock || e == err::kWsaEconnreset || e == err::kWsaEconnaborted ||
           e == err::kNetnameDeleted || e == err::kWsaEintr || e == err::kConnectionAborted;
}

}  // namespace

SWorker::~SWorker() {
    Stop();
    m_iocp.Close();
}

void SWorker::Log(const char* text) {
    if (m_log != nullptr) m_log->WriteNumbered(1, 1, text);
}

bool SWorker::Start(int threads, std::uint32_t spinWaitMicros, bool briefHandling) {
    if (m_started) return true;
    if (threads < 1) threads = 1;
    if (threads > kMaxThreads) threads = kMaxThreads;
    if (!m_iocp.IsOpen() && !m_iocp.Create()) return false;
    m_iocp.SetSpinWait(spinWaitMicros);
    m_iocp.SetBriefHandling(briefHandling);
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

bool SWorker::PostAccept(platform::SocketHandle listening, SAcceptContext* context) {
    context->listening = listening;
    if (context->accepted == platform::kInvalidSocket)
        context->accepted = platform::CreateTcpSocket();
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

void SWorker::Run() {
    // A completion this thread queues while handling one (a send that
    // completed at once, a receive served from read-ahead) is its own next.
    platform::CompletionPort::ServiceThread serving(m_iocp);
    MarkWorkerThread();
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
                case IO_RECV_COMPLETED:
                    ReceiveCompleted(session, static_cast<SIoContext*>(op), true, bytes, 0);
                    break;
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
            case IO_RECV_COMPLETED:
                ReceiveCompleted(session, static_cast<SIoContext*>(op), false, bytes, error);
                break;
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
