#pragma once
// CompletionPort: an I/O completion port emulated over epoll.
//
// Offers what the engine takes from Windows completion ports: bind a socket
// to the port with a key; post a completion; take completions from any
// number of threads, with or without a time-out; overlapped receive into one
// buffer; gathered send of up to 128 buffers; accept into a pre-created
// socket (AcceptEx style) with the address buffer GetAcceptExSockaddrs reads.
// Threads waiting in GetStatus take turns at the port's epoll (one at a
// time, leader/follower): the polling thread performs the I/O of ready
// sockets and queues the completions (bytes, key, overlapped, error), then
// takes one itself, so I/O that is ready completes without waking another
// thread. A posted operation first tries its I/O at once on the calling
// thread, so an operation that can complete does not wait for the epoll.
// A socket is in the epoll only for what its waiting operations wait on, so
// a busy connection whose receives complete at once wakes no polling
// thread: one-shot, or, for a connection that reads one request at a time,
// armed once and left armed while each event finds a receive waiting (no
// epoll call per request). The polling thread never waits for a socket
// another thread is posting on: that thread completes what became ready.
//
// Guarantees:
// - Operations of one socket complete in the order they were posted, per
//   kind (receives, sends, accepts).
// - CloseSocket (platform/Socket.h) of a bound socket completes every
//   outstanding operation with error 1236 (ERROR_CONNECTION_ABORTED), and no
//   completion is ever queued for the socket after that.
// - A failed post (the call returns -1 with an error other than 997) queues
//   no completion.
//
// On Windows (platform/src/win/) the port is the system's own and the
// differences below do not hold, except these: failed socket completions
// report the Winsock numbers (a reset 10054) and a cancelled operation
// 1236, as here; kCompleteInline is not honoured (the call returns 0 and
// the completion is queued); there is no read-ahead (ReadAheadLeft is 0,
// a loan takes nothing); the completions of a closed socket's operations
// arrive after CloseSocket returns; SetSpinWait does nothing and HasQueued
// counts only posted completions.
//
// Differences from Windows:
// - Errors found by the I/O itself (reset, refused, peer gone) are reported
//   through the completion, never by the posting call; the posting call
//   fails at once only when the socket is not open (10038) or bad arguments.
// - The buffer descriptor arrays given to ReceiveOverlapped/SendOverlapped
//   must stay valid until the operation completes (Windows copies them).
// - A send completes only when all its bytes are written, or with an error;
//   it never completes short. A receive of 0 bytes means the peer closed.
// - Operations aborted by a local close complete with 1236, where Windows
//   reports 995 or 64 depending on the provider.
// - Sockets must be closed before the port they are bound to.
// - A receive whose buffer is filled also reads ahead up to 64 KiB into a
//   buffer of the socket's own, handed to the next receives before the
//   socket is read again (fewer system calls for a busy connection; a
//   socket gives its read-ahead buffer back as soon as a read finds nothing
//   waiting or a receive does not fill its buffer, so an idle connection
//   holds none; a socket that was reading ahead takes one again for its
//   next read, so a burst after a pause is read in one call). The owner of
//   the receive chain may also borrow those bytes and cut them where they
//   lie (ReadAheadLoan).
// - Socket I/O that has to wait for readiness progresses only while some
//   thread is inside GetStatus on the port (the engine's workers always
//   are); Windows completes it in the kernel regardless.
//
// Threads: every member is safe from any thread, except Create/Close, which
// must not race with other calls. Owns: its epoll instance and the queued
// completions (not the overlapped blocks).
#include <cstdint>
#include <memory>

#include "platform/Socket.h"

namespace zqm::platform {

inline constexpr std::uint32_t kInfinite = 0xFFFFFFFFu;
inline constexpr std::uint32_t kMaxSendBuffers = 128;
// Bytes reserved per address in an accept address buffer (local, then remote).
inline constexpr std::uint32_t kAcceptAddressLength = 32;

// Must be the first member of every operation context, zero-initialised
// before each use; the fields belong to the port while an operation runs.
struct Overlapped {
#if defined(_WIN32)
    // The system's OVERLAPPED block, laid out as it is (Internal,
    // InternalHigh, Offset and OffsetHigh, hEvent): the Windows port hands
    // this address to the system and gets it back with each completion.
    std::uintptr_t systemInternal = 0;
    std::uintptr_t systemInternalHigh = 0;
    std::uint32_t systemOffset = 0;
    std::uint32_t systemOffsetHigh = 0;
    void* systemEvent = nullptr;
    // The receive flags of WSARecv, which the system may write when the
    // receive completes: they live as long as the operation.
    std::uint32_t systemFlags = 0;
#endif
    Overlapped* internalNext = nullptr;
    std::uintptr_t internalKey = 0;
    std::uint32_t internalBytes = 0;
    std::uint32_t internalError = 0;
    void* internalBuffers = nullptr;
    std::uint32_t internalCount = 0;
    std::uint32_t internalIndex = 0;
    std::uint32_t internalOffset = 0;
    std::uint32_t internalOwned = 0;
    SocketHandle internalHandle = kInvalidSocket;
};

// A buffer descriptor laid out as WSABUF: length first, then the pointer.
struct IoBuffer {
    std::uint32_t len = 0;
    char* buf = nullptr;
};

class CompletionPort {
public:
    CompletionPort();
    ~CompletionPort();
    CompletionPort(const CompletionPort&) = delete;
    CompletionPort& operator=(const CompletionPort&) = delete;

    bool Create();
    bool IsOpen() const;
    // Wakes a polling thread and drops queued completions without reading
    // the callers' overlapped blocks (they may be freed already). Sockets
    // bound to the port must be closed first.
    void Close();

    // Binds a socket to the port; its completions carry the key.
    bool Associate(SocketHandle s, std::uintptr_t key);
    // Queues a completion (PostQueuedCompletionStatus).
    bool Post(std::uint32_t bytes, std::uintptr_t key, Overlapped* overlapped);
    // Takes one completion (GetQueuedCompletionStatus). True: an operation
    // succeeded or a posted completion was taken. False with *overlapped set:
    // the operation failed, LastSocketError() holds the error. False with
    // *overlapped null: time-out (258) or port closed (735).
    bool GetStatus(std::uint32_t* bytes, std::uintptr_t* key, Overlapped** overlapped,
                   std::uint32_t timeoutMs);
    // A thread that finds no completion waiting looks again without sleeping
    // for up to this long first: the polling thread at the epoll, and a
    // waiting thread at the queue (on a port with sockets, while another
    // thread polls; it takes the polling turn as soon as that is free). The
    // polling thread spins only while the I/O comes one socket at a time and
    // that soon; a waiting thread only while its waits end that soon (on a
    // port no socket is bound to, also only while the completions come one
    // at a time). A wait that lasted longer, a polling turn that found
    // several sockets ready or a socket streaming, or a wait of the posted
    // completions' port that ended with several queued, makes the next wait
    // sleep at once (so what arrives meanwhile is taken together, and a quiet
    // port costs no CPU). 0, the default: never spins. Call after Create.
    void SetSpinWait(std::uint32_t microseconds);
    // The threads serving this port handle each completion briefly and come
    // back (the engine's workers while a dispatcher runs the application's
    // callbacks): a thread whose polling turn found only the completion it
    // takes leaves the turn free for itself, instead of waking a sleeping
    // thread to take it, so one busy connection costs no wake-up per
    // completion. While it handles the completion no thread polls. Off, the
    // default: a sleeping thread takes the turn at once. Call after Create.
    void SetBriefHandling(bool brief);
    // The spin limit in force (0 before Create).
    std::uint32_t SpinWait() const;
    // True while a completion waits to be taken (a snapshot, read without
    // the port's lock): a thread that serves the port asks it to learn
    // whether more work waits behind what it is handling.
    bool HasQueued() const;
    // True while a thread waits or spins in GetStatus with nothing to take,
    // or polls the epoll (a snapshot, read without the port's lock): a
    // completion posted now is taken soon, not after the work of busy
    // threads.
    bool HasIdleThread() const;

    // Marks the calling thread, for the guard's lifetime, as a thread that
    // serves this port in a loop around GetStatus: a completion it queues
    // while handling another (say, a send that completed at once) is left
    // for it to take on its next GetStatus instead of waking another thread
    // to take it. Windows gets the same effect from the port's concurrency
    // limit. Only for threads that go straight back to GetStatus.
    class ServiceThread {
    public:
        explicit ServiceThread(CompletionPort& port);
        ~ServiceThread();
        ServiceThread(const ServiceThread&) = delete;
        ServiceThread& operator=(const ServiceThread&) = delete;

    private:
        void* m_previous;
    };

    struct Impl;

private:
    std::unique_ptr<Impl> m_impl;
};

// Flag of ReceiveOverlapped/SendOverlapped: an operation that completes at
// once returns 1 and queues no completion; its byte count and error are then
// in the overlapped block's internalBytes and internalError (Windows: a
// handle set to FILE_SKIP_COMPLETION_PORT_ON_SUCCESS, chosen here per call).
inline constexpr unsigned kCompleteInline = 1;

// WSARecv of one buffer on a bound socket. 0: completed at once (the
// completion is queued); 1: completed at once under kCompleteInline (no
// completion queued); -1 with 997: pending; -1 otherwise: failed.
int ReceiveOverlapped(SocketHandle s, IoBuffer* buffer, Overlapped* overlapped, unsigned flags = 0);
// WSASend of count (1..128) buffers on a bound socket; results as above.
int SendOverlapped(SocketHandle s, IoBuffer* buffers, std::uint32_t count, Overlapped* overlapped,
                   unsigned flags = 0);
// AcceptEx with no data bytes: the next connection on the bound listening
// socket becomes the pre-created socket `accepted`; addressBuffer receives
// the local and remote address (kAcceptAddressLength bytes each). True when
// completed or pending (then LastSocketError() is 997).
bool AcceptOverlapped(SocketHandle listening, SocketHandle accepted, void* addressBuffer,
                      Overlapped* overlapped);
// After a receive completed (at once or through the port): the bytes the
// socket's read-ahead buffer still held when it completed. While they are
// there, the socket's next receive completes at once from them (or fails
// at once, the socket being closed), without reading the socket or waiting
// for it; nothing else takes them, a socket having one receive at a time.
// 0 after a failed receive.
std::uint32_t ReadAheadLeft(const Overlapped* overlapped);

struct SocketState;

// The bytes a socket's read-ahead buffer holds, lent to the owner of the
// socket's receive chain so that it can cut them in place instead of
// receiving them piece by piece into its own buffer (one copy less). Only
// while the socket has no receive outstanding: nothing else touches them
// then. While lent they stay valid, also if the socket is closed meanwhile;
// the socket holds none of them (a receive posted before GiveBack would not
// see them). GiveBack returns the bytes after the first `taken` to the
// socket, ahead of anything it reads later (a closed socket's are dropped),
// and sets the overlapped block's ReadAheadLeft to what is left. A loan not
// given back is given back whole when it ends.
// Threads: the thread that owns the socket's receive chain.
class ReadAheadLoan {
public:
    ReadAheadLoan() = default;
    ~ReadAheadLoan() { GiveBack(0, nullptr); }
    ReadAheadLoan(const ReadAheadLoan&) = delete;
    ReadAheadLoan& operator=(const ReadAheadLoan&) = delete;

    // Borrows socket s's read-ahead bytes; false (nothing lent) when it
    // holds none, is not bound to a port or is closed.
    bool Take(SocketHandle s);
    const char* Data() const { return m_buffer.get() + m_begin; }
    std::uint32_t Size() const { return m_end - m_begin; }
    void GiveBack(std::uint32_t taken, Overlapped* overlapped);

private:
    std::shared_ptr<SocketState> m_state;
    std::unique_ptr<char[]> m_buffer;
    std::uint32_t m_begin = 0;
    std::uint32_t m_end = 0;
};

// Read-ahead buffers (64 KiB each) held by sockets at this moment; for tests
// and memory figures.
std::size_t ReadAheadBuffersHeld();
// GetAcceptExSockaddrs for a buffer filled by AcceptOverlapped.
void AcceptAddresses(const void* addressBuffer, SocketAddressV4* local, SocketAddressV4* remote);
// SO_UPDATE_ACCEPT_CONTEXT: nothing to do here; 0 unless a handle is bad.
int UpdateAcceptContext(SocketHandle accepted, SocketHandle listening);

}  // namespace zqm::platform
