#pragma once
// The completion port's shared structures. The port is kept in four parts:
// - CompletionPort.cpp, the queue: completions queued and taken, and the
//   turns the threads in GetStatus take (wait, spin, poll).
// - CompletionPortReactor.cpp, the reactor: the table of bound sockets,
//   their arming in the epoll, the events a polling turn delivers, and a
//   socket's close.
// - CompletionPortSocketIo.cpp: the system calls that try an operation, and
//   the posting calls (ReceiveOverlapped, SendOverlapped, AcceptOverlapped).
// - CompletionPortReadAhead.cpp: the read-ahead buffers and their loan.
// The public side, with the guarantees the callers rely on, is
// platform/CompletionPort.h.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_set>
#include <vector>

#include "platform/CompletionPort.h"
#include "platform/SocketError.h"
#include "platform/src/posix/CompletionPortSpinRule.h"

namespace zqm::platform {

namespace detail {

// Intrusive FIFO of operations, threaded through Overlapped::internalNext.
struct OpQueue {
    Overlapped* head = nullptr;
    Overlapped* tail = nullptr;

    bool Empty() const { return head == nullptr; }
    void Push(Overlapped* ov) {
        ov->internalNext = nullptr;
        if (tail != nullptr)
            tail->internalNext = ov;
        else
            head = ov;
        tail = ov;
    }
    Overlapped* Pop() {
        Overlapped* ov = head;
        if (ov != nullptr) {
            head = ov->internalNext;
            if (head == nullptr) tail = nullptr;
            ov->internalNext = nullptr;
        }
        return ov;
    }
};

// The outcome of trying an operation's I/O: it has to wait for readiness,
// or it completed (its bytes and error are in the overlapped block).
enum class Attempt { kPending, kDone };
using AttemptFn = Attempt (*)(SocketState&, Overlapped*);

}  // namespace detail

// The I/O state of one bound socket. Guarded by its lock; reached through
// the socket table (by handle) and through epoll (by pointer).
struct SocketState {
    std::mutex lock;
    // Set by the polling thread when it found the lock held: the holder
    // runs the socket's waiting operations when it lets go (see Unlock).
    std::atomic<bool> missed{false};
    int fd = -1;
    CompletionPort::Impl* port = nullptr;
    std::uintptr_t key = 0;
    bool closed = false;
    bool listening = false;
    // The readiness the socket is armed for in the epoll. One-shot, an
    // event delivered disarms it until it is armed again; standing, it
    // stays armed, edge-triggered (see Arm).
    std::uint32_t armed = 0;
    bool standing = false;
    detail::OpQueue receives;
    detail::OpQueue sends;
    detail::OpQueue accepts;
    // Read-ahead: bytes received past the end of a receive's buffer, handed
    // to the next receives before the socket is read again. Only a socket
    // whose last receive filled its buffer has one.
    std::unique_ptr<char[]> ahead;
    std::uint32_t aheadBegin = 0;
    std::uint32_t aheadEnd = 0;
    // The socket's last read that found data went past the receive's
    // buffer into read-ahead: its next read, after a pause, reads ahead
    // from the start (see TryReceive).
    bool streaming = false;
    // A read went past the receive's buffer since the polling thread last
    // read the socket: the connection streams, and the polling thread does
    // not spin for it (see CompletionPort::Impl::Poll).
    bool burst = false;
    // The socket's last read took less than it offered room for: the socket
    // had no more data then, and what arrives after it raises an event of
    // the standing registration (see ReceiveOverlapped).
    bool drained = false;
    // An event reported the peer's close or an error: a short read may
    // then have stopped before the end of the stream, which raises no
    // further event. Set by the polling thread, with or without the lock.
    std::atomic<bool> hangup{false};
};

// The port's queue, its turn-taking state and its epoll. The queue's
// members are guarded by queueLock unless their comment says otherwise.
// Threads: any thread in the port's calls. Owns: the epoll and its wake-up
// event, the blocks Post made itself, and the states of closed sockets
// until the next polling turn.
struct CompletionPort::Impl {
    int epfd = -1;
    int wakefd = -1;

    std::mutex queueLock;
    std::condition_variable queueReady;
    detail::OpQueue queue;
    // The blocks Post made itself (posted without one) while queued, so that
    // Close frees them without reading the queue: the caller's blocks in it
    // may be gone by then.
    std::unordered_set<Overlapped*> ownedQueued;
    bool closed = false;
    bool hasSockets = false;  // once a socket is bound, waiting threads take turns polling
    // A thread is in epoll_wait for this port (changed under queueLock; read
    // without it by a thread spinning for a completion).
    std::atomic<bool> polling{false};
    int waiters = 0;   // threads waiting on queueReady
    int spinners = 0;  // threads spinning for a completion (see GetStatus)
    // Threads waiting on queueReady, spinning or polling, kept beside the
    // counts above (changed under queueLock) for HasIdleThread to read
    // without it.
    std::atomic<int> idle{0};
    // Set under queueLock while a completion is queued; read without it by
    // a thread spinning for one.
    std::atomic<bool> queued{false};
    // Set under queueLock while a completion is queued for a spinning
    // thread to take: not one that the thread queueing it takes itself next
    // (see Enqueue), unless it has company. Read without the lock.
    std::atomic<bool> forSpinner{false};
    // The threads serving the port handle each completion briefly (see
    // CompletionPort::SetBriefHandling).
    bool briefHandling = false;
    // The waits at the queue; its limit is the port's setting (SetSpinWait).
    detail::SpinRule queueSpin;
    // The polling turns' waits in the epoll; only the polling thread uses
    // it, with the limit copied from queueSpin as it takes the turn.
    detail::SpinRule pollSpin;
    // A read of this polling turn found a socket streaming (see
    // TryReceive): the turn counts as a batch. Only the polling thread
    // uses it.
    bool turnStreamed = false;

    std::mutex graveLock;
    std::vector<std::shared_ptr<SocketState>> graveyard;

    // Queues an operation's completion; false (nothing queued) once the
    // port is closed. Wakes a thread to take it unless one takes it anyway.
    bool Enqueue(Overlapped* ov, std::uint32_t bytes, std::uintptr_t key, std::uint32_t error);

    // The reactor's side (CompletionPortReactor.cpp).
    // Creates the epoll and the wake-up event in it; false with the error set.
    bool OpenEpoll();
    void CloseEpoll();
    // Ends the polling thread's wait in the epoll.
    void Wake();
    // Keeps a closed socket's state alive until the polling thread has
    // finished the event batch that may still point at it.
    void Bury(std::shared_ptr<SocketState> state);
    // Binds a socket to this port's epoll and the socket table (Associate).
    bool Bind(SocketHandle s, std::uintptr_t key);
    // One turn of polling: waits on epoll up to timeoutMs (-1: no limit),
    // performs the I/O of ready sockets and queues their completions.
    void Poll(int timeoutMs);
};

namespace detail {

// The port whose epoll the calling thread is polling right now: completions
// it queues itself need no wake-up.
inline thread_local CompletionPort::Impl* t_polling = nullptr;
// The port the calling thread serves (see CompletionPort::ServiceThread):
// completions it queues outside GetStatus are taken by itself next.
inline thread_local CompletionPort::Impl* t_serving = nullptr;

// --- Reactor (CompletionPortReactor.cpp) ---

// Lets go of a socket's state, first arming it for what its operations
// wait on and running readiness the polling thread left to this thread.
void Unlock(SocketState& s);

// The state's lock for a scope, let go through Unlock.
class StateLock {
public:
    StateLock() = default;
    explicit StateLock(SocketState& s) : m_state(&s) { s.lock.lock(); }
    StateLock(StateLock&& o) noexcept : m_state(o.m_state) { o.m_state = nullptr; }
    StateLock& operator=(StateLock&& o) noexcept {
        Release();
        m_state = o.m_state;
        o.m_state = nullptr;
        return *this;
    }
    ~StateLock() { Release(); }
    void Release() {
        if (m_state != nullptr) Unlock(*m_state);
        m_state = nullptr;
    }

private:
    SocketState* m_state = nullptr;
};

// The state of a bound socket, held with its lock (released before the
// state goes).
struct LockedState {
    std::shared_ptr<SocketState> state;
    StateLock lock;
    explicit operator bool() const { return state != nullptr; }
    SocketState* operator->() const { return state.get(); }
};

// Common start of a post: the bound, open state of the handle, locked;
// empty (error 10038) when the handle is not bound or already closed.
LockedState OpenState(int fd);

// Tries a posted operation at once when none of its kind waits before it;
// queues it to wait for readiness otherwise. Results as ReceiveOverlapped's.
inline int Start(SocketState& s, OpQueue& q, Overlapped* ov, AttemptFn attempt,
                 unsigned flags = 0) {
    if (q.Empty() && attempt(s, ov) == Attempt::kDone) {
        if ((flags & kCompleteInline) != 0) {
            ov->internalKey = s.key;
            return 1;
        }
        s.port->Enqueue(ov, ov->internalBytes, s.key, ov->internalError);
        return 0;
    }
    q.Push(ov);
    SetLastSocketError(winerr::kIoPending);
    return -1;
}

// --- Socket I/O (CompletionPortSocketIo.cpp) ---

// Each tries its operation's I/O once, without blocking.
Attempt TryReceive(SocketState& s, Overlapped* ov);
Attempt TrySend(SocketState& s, Overlapped* ov);
Attempt TryAccept(SocketState& s, Overlapped* ov);

// --- Read-ahead buffers (CompletionPortReadAhead.cpp) ---

// Size of one read-ahead buffer.
inline constexpr std::uint32_t kAheadBytes = 65536;
// Gives the socket a read-ahead buffer (none when memory runs out).
void TakeAheadFor(SocketState& s);
// Gives back a buffer a socket held (its own, or one lent from it).
void ReleaseHeldAhead(std::unique_ptr<char[]> b);
inline void ReleaseAheadOf(SocketState& s) {
    if (s.ahead != nullptr) ReleaseHeldAhead(std::move(s.ahead));
}

}  // namespace detail
}  // namespace zqm::platform
