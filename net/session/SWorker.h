#pragma once
// SWorker: the completion-port worker pool that performs every socket
// receive and send of the engine and handles pre-posted accepts.
//
// Threads: Start/Stop on the owner's thread; Run on each worker thread
// (up to 256); RecvPost/Recv/Send from any thread (Send under the
// connection's lock). A send that completes at once is completed by the
// thread that sent it (see CanCompleteSendInline), so a reply sent by the
// dispatcher does not wake a worker just to count it. A dispatcher that
// has more events waiting hands its sends over to an idle worker instead
// (see HandOver). Owns: m_iocp and its threads. Not the sessions.
#include <cstdint>
#include <thread>
#include <vector>

#include "net/framing/SIoContext.h"
#include "net/framing/SStreamCutter.h"
#include "platform/CompletionPort.h"

namespace zqm {

class SLog;
class SSession;

class SWorker {
public:
    static constexpr int kMaxThreads = 256;

    SWorker() = default;
    ~SWorker();
    SWorker(const SWorker&) = delete;
    SWorker& operator=(const SWorker&) = delete;

    // Creates m_iocp (if needed) and the worker threads; spinWaitMicros:
    // see CompletionPort::SetSpinWait (0: the polling thread never spins);
    // briefHandling: see CompletionPort::SetBriefHandling (the application's
    // callbacks run on a dispatcher, not on the workers).
    bool Start(int threads, std::uint32_t spinWaitMicros = 0, bool briefHandling = false);
    // One key-0 completion per thread, then waits for them.
    void Stop();
    // Closes m_iocp; every socket bound to it must be closed already.
    void ClosePort() { m_iocp.Close(); }
    bool CreatePort() { return m_iocp.Create(); }

    bool AssociateDevice(platform::SocketHandle socket, SSession* session);
    void RecvPost(SSession* session);
    void Recv(SSession* session, SIoContext* context);
    // Posts the receive held back for a full receive queue, if any (from any
    // thread; the dispatcher calls it after working the queue down).
    void ResumeReceive(SSession* session);
    // Posts one gathered send of the batch, or hands it over to a worker
    // (see HandOver); the connection's sends keep their order either way.
    void Send(SSession* session, SSendContext* batch);
    void IOSend(SSession* session, std::uint32_t n, SSendContext* batch);
    void IOAccept(SAcceptContext* context);
    // Posts one accept on a listening socket bound to m_iocp into a context.
    bool PostAccept(platform::SocketHandle listening, SAcceptContext* context);
    void Run();
    // True on a worker thread (each records its pool when it starts; see
    // ThreadCheck.h).
    static bool OnWorkerThread();

    platform::CompletionPort m_iocp;
    SLog* m_log = nullptr;

private:
    class Gather;  // the frames of a connection's receives, on their way
    // Records this pool as the calling worker thread's (Run, at its start).
    void MarkWorkerThread();

    // The receive chain (SWorkerReceive.cpp).
    // A receive completion taken from the port: handled, then the chain
    // goes on with the context while it is due.
    void ReceiveCompleted(SSession* session, SIoContext* context, bool ok, std::uint32_t bytes,
                          std::uint32_t error);
    // The one ending of a receive chain: closes with the reason (the first
    // one recorded wins), gives the context back (if any) and releases the
    // chain's hold.
    void EndReceive(SSession* session, SIoContext* context, std::uint32_t reason,
                    std::uint32_t error);
    // Posts receives with the context until one has to wait, fails, or the
    // connection's turn is over.
    void ReceiveLoop(SSession* session, SIoContext* context, Gather& gather);
    // A receive's completion, taken from the port or completed at once; true
    // when the caller is to post the next receive with the context.
    bool OnReceiveCompletion(SSession* session, SIoContext* context, bool ok, std::uint32_t bytes,
                             std::uint32_t error, Gather& gather);
    // Cuts n received bytes into the gather (handing it over when it is
    // full); true when the next receive is due.
    bool OnReceived(SSession* session, SIoContext* context, std::uint32_t n, Gather& gather);
    // Cuts the socket's read-ahead bytes where they lie, the context's
    // buffer being empty (platform::ReadAheadLoan); what is left of them
    // stays for the next receive. *lent: false when the socket had none to
    // lend. *cutMore: the cut stopped for want of room, so the bytes left
    // start a whole frame (false when they are part of one, or none are
    // left). True when the next receive is due, as for OnReceived.
    bool CutReadAhead(SSession* session, SIoContext* context, Gather& gather, bool* lent,
                      bool* cutMore);
    // What a cut's result asks of the receive chain; true when the next
    // receive is due.
    bool AfterCut(SSession* session, SIoContext* context, CutResult result, Gather& gather);
    // Holds the receive back for a full queue; true when the dispatcher
    // worked the queue below the limit meanwhile and the receive was taken
    // back (the caller posts it).
    bool ParkReceive(SSession* session, SIoContext* context);

    // The send path (SWorkerSend.cpp).
    // The one ending of a send that failed or completed short: gives the
    // batch back, closes with the reason and releases the send's hold.
    void EndSend(SSession* session, SSendContext* batch, std::uint32_t reason, std::uint32_t error);
    bool CanCompleteSendInline(SSession* session) const;
    // Under the connection's lock: true when the batch was handed over to
    // the workers (the dispatcher has more events waiting and a worker has
    // nothing to do, or batches handed over earlier still wait to be
    // posted).
    bool HandOver(SSession* session, SSendContext* batch);
    // A worker's part of a hand-over: posts the handed batches in order.
    void PostHandedSends(SSession* session);
    // Posts the batch's send at once (under the connection's lock).
    void PostSend(SSession* session, SSendContext* batch);
    // A send's completion, taken from the port or completed at once.
    void OnSendCompletion(SSession* session, bool ok, std::uint32_t bytes, std::uint32_t error,
                          SSendContext* batch);

    // The close reason and log line of a completion that failed (either path).
    void RecordFailedCompletion(SSession* session, std::uint32_t error);
    void Log(const char* text);

    std::vector<std::thread> m_threads;
    bool m_started = false;
};

}  // namespace zqm
