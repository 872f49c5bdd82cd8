#include "platform/CompletionPort.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <new>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/SocketError.h"
#include "platform/src/posix/BoundSockets.h"

namespace zqm::platform {

namespace {

// Intrusive FIFO of operations, threaded through Overlapped::internalNext.
struct OpQueue {
    Overlapped* head = nullptr;
    Overlapped* tail = nullptr;

    bool Empty() const { return head == nullptr; }
    void Push(Overlapped* ov) {
        ov->internalNext = nullptr;
        if (tail != nullptr) tail->internalNext = ov; else head = ov;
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

enum class Attempt { kPending, kDone };

}  // namespace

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
    OpQueue receives;
    OpQueue sends;
    OpQueue accepts;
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
    // not spin for it (see Impl::Poll).
    bool burst = false;
};

struct CompletionPort::Impl {
    int epfd = -1;
    int wakefd = -1;

    std::mutex queueLock;
    std::condition_variable queueReady;
    OpQueue queue;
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
    // See SetSpinWait; 0: threads never spin.
    std::chrono::microseconds spin{0};
    // Set under queueLock while a completion is queued; read without it by
    // a thread spinning for one.
    std::atomic<bool> queued{false};
    // Set under queueLock while a completion is queued for a spinning
    // thread to take: not one that the thread queueing it takes itself next
    // (see Enqueue), unless it has company. Read without the lock.
    std::atomic<bool> forSpinner{false};
    // The next wait at the queue spins first (under queueLock).
    bool queueSpin = true;
    // The next polling turn spins first (only the polling thread uses it).
    bool pollSpin = true;

    std::mutex graveLock;
    std::vector<std::shared_ptr<SocketState>> graveyard;

    bool Enqueue(Overlapped* ov, std::uint32_t bytes, std::uintptr_t key, std::uint32_t error);

    void Wake() {
        const std::uint64_t one = 1;
        [[maybe_unused]] ssize_t n = ::write(wakefd, &one, sizeof one);
    }

    // Keeps a closed socket's state alive until the polling thread has
    // finished the event batch that may still point at it.
    void Bury(std::shared_ptr<SocketState> state) {
        std::lock_guard<std::mutex> guard(graveLock);
        graveyard.push_back(std::move(state));
    }

    // One turn of polling: waits on epoll up to timeoutMs (-1: no limit),
    // performs the I/O of ready sockets and queues their completions.
    void Poll(int timeoutMs, std::chrono::microseconds spinFor);
};

namespace {
inline void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

// The port whose epoll the calling thread is polling right now: completions
// it queues itself need no wake-up.
thread_local CompletionPort::Impl* t_polling = nullptr;
// A read of the calling thread found a socket streaming (see TryReceive):
// the polling thread does not spin after such a turn.
thread_local bool t_readStream = false;
// The port the calling thread serves (see CompletionPort::ServiceThread):
// completions it queues outside GetStatus are taken by itself next.
thread_local CompletionPort::Impl* t_serving = nullptr;
}  // namespace

bool CompletionPort::Impl::Enqueue(Overlapped* ov, std::uint32_t bytes, std::uintptr_t key,
                                   std::uint32_t error) {
    ov->internalBytes = bytes;
    ov->internalKey = key;
    ov->internalError = error;
    bool notify;
    bool wakePoller;
    {
        std::lock_guard<std::mutex> guard(queueLock);
        if (closed) return false;
        const bool first = queue.Empty();
        queue.Push(ov);
        queued.store(true, std::memory_order_release);
        // A thread serving this port that queued the completion itself comes
        // back to GetStatus and takes it there: waking another thread would
        // only hand the work across. A thread spinning for a completion takes
        // the others without a wake-up call, and those of the polling turn
        // after the first: a lone completion of a turn stays with the poller,
        // so that a busy connection's receives do not move between threads
        // at every turn.
        const bool own = t_polling == this || t_serving == this;
        if (!own || !first) forSpinner.store(true, std::memory_order_release);
        const bool ownTurn = own || spinners > 0;
        notify = waiters > 0 && !ownTurn;
        wakePoller = waiters == 0 && polling && !ownTurn;
    }
    if (notify) queueReady.notify_one();
    if (wakePoller) Wake();
    return true;
}

namespace {

// Socket table: handle -> state of every socket bound to a port. Never
// destroyed, so sockets may be closed during static destruction.
struct Shard {
    std::mutex lock;
    std::unordered_map<int, std::shared_ptr<SocketState>> map;
};
constexpr int kShards = 64;
Shard* Shards() {
    static Shard* shards = new Shard[kShards];
    return shards;
}
Shard& ShardOf(int fd) { return Shards()[static_cast<unsigned>(fd) % kShards]; }

std::shared_ptr<SocketState> FindBound(int fd) {
    if (fd < 0) return nullptr;
    Shard& s = ShardOf(fd);
    std::lock_guard<std::mutex> guard(s.lock);
    auto it = s.map.find(fd);
    return it == s.map.end() ? nullptr : it->second;
}

std::shared_ptr<SocketState> RemoveBound(int fd) {
    Shard& s = ShardOf(fd);
    std::lock_guard<std::mutex> guard(s.lock);
    auto it = s.map.find(fd);
    if (it == s.map.end()) return nullptr;
    std::shared_ptr<SocketState> state = std::move(it->second);
    s.map.erase(it);
    return state;
}

// Read-ahead buffers: one per busy socket, kept in a small spare list so
// that a socket draining and filling again does not allocate each time.
constexpr std::uint32_t kAheadBytes = 65536;
constexpr std::size_t kSpareAhead = 64;
std::mutex g_spareLock;
std::vector<std::unique_ptr<char[]>>* g_spare = new std::vector<std::unique_ptr<char[]>>;

std::unique_ptr<char[]> TakeAhead() {
    {
        std::lock_guard<std::mutex> guard(g_spareLock);
        if (!g_spare->empty()) {
            std::unique_ptr<char[]> b = std::move(g_spare->back());
            g_spare->pop_back();
            return b;
        }
    }
    return std::unique_ptr<char[]>(new (std::nothrow) char[kAheadBytes]);
}

void GiveAhead(std::unique_ptr<char[]> b) {
    if (b == nullptr) return;
    std::lock_guard<std::mutex> guard(g_spareLock);
    if (g_spare->size() < kSpareAhead) g_spare->push_back(std::move(b));
}

// Read-ahead buffers held by sockets (not the spares).
std::atomic<std::size_t> g_aheadHeld{0};

void TakeAheadFor(SocketState& s) {
    s.ahead = TakeAhead();
    if (s.ahead != nullptr) g_aheadHeld.fetch_add(1, std::memory_order_relaxed);
}

// Gives back a buffer a socket held (its own, or one lent from it).
void ReleaseHeldAhead(std::unique_ptr<char[]> b) {
    if (b == nullptr) return;
    g_aheadHeld.fetch_sub(1, std::memory_order_relaxed);
    GiveAhead(std::move(b));
}

void ReleaseAheadOf(SocketState& s) { ReleaseHeldAhead(std::move(s.ahead)); }

Attempt TryReceive(SocketState& s, Overlapped* ov) {
    auto* b = static_cast<IoBuffer*>(ov->internalBuffers);
    if (s.aheadEnd > s.aheadBegin) {
        const std::uint32_t n = std::min(b->len, s.aheadEnd - s.aheadBegin);
        std::memcpy(b->buf, s.ahead.get() + s.aheadBegin, n);
        s.aheadBegin += n;
        if (s.aheadBegin == s.aheadEnd) s.aheadBegin = s.aheadEnd = 0;
        ov->internalBytes = n;
        ov->internalError = 0;
        ov->internalOffset = s.aheadEnd - s.aheadBegin;  // see ReadAheadLeft
        return Attempt::kDone;
    }
    // A socket that was streaming gave its read-ahead buffer back when a
    // read found nothing waiting; its next read takes one again at once, so
    // that data arriving in bursts is read in one call, not in a receive's
    // worth first and the rest in a second call.
    if (s.ahead == nullptr && s.streaming) TakeAheadFor(s);
    for (;;) {
        // A socket whose receives fill their buffers reads ahead into its
        // read-ahead buffer in the same call: one system call per 64 KiB
        // instead of one per receive buffer.
        iovec iov[2] = {{b->buf, b->len}, {s.ahead.get(), kAheadBytes}};
        msghdr m{};
        m.msg_iov = iov;
        m.msg_iovlen = s.ahead != nullptr ? 2 : 1;
        const ssize_t n = ::recvmsg(s.fd, &m, MSG_DONTWAIT);
        if (n >= 0) {
            if (static_cast<std::size_t>(n) > b->len) {
                s.streaming = true;
                s.aheadBegin = 0;
                s.aheadEnd = static_cast<std::uint32_t>(static_cast<std::size_t>(n) - b->len);
                ov->internalBytes = b->len;
                ov->internalOffset = s.aheadEnd;
            } else {
                ov->internalBytes = static_cast<std::uint32_t>(n);
                if (static_cast<std::size_t>(n) == b->len && b->len > 0) {
                    if (s.ahead == nullptr) TakeAheadFor(s);
                } else {
                    ReleaseAheadOf(s);  // the socket has gone quiet
                    s.streaming = false;
                }
            }
            if (s.streaming || s.burst) t_readStream = true;
            if (t_polling == s.port) {
                s.burst = false;
            } else if (s.streaming) {
                s.burst = true;
            }
            ov->internalError = 0;
            return Attempt::kDone;
        }
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            // Nothing waiting: the socket has gone quiet, and a quiet socket
            // holds no read-ahead buffer (it is empty here: a receive takes
            // what it holds before reading).
            ReleaseAheadOf(s);
            return Attempt::kPending;
        }
        ov->internalBytes = 0;
        ov->internalError = SocketErrorFromErrno(errno);
        return Attempt::kDone;
    }
}

Attempt TrySend(SocketState& s, Overlapped* ov) {
    auto* bufs = static_cast<IoBuffer*>(ov->internalBuffers);
    while (ov->internalIndex < ov->internalCount) {
        iovec iov[kMaxSendBuffers];
        int n = 0;
        for (std::uint32_t i = ov->internalIndex; i < ov->internalCount; ++i) {
            const std::uint32_t skip = (i == ov->internalIndex) ? ov->internalOffset : 0;
            iov[n].iov_base = bufs[i].buf + skip;
            iov[n].iov_len = bufs[i].len - skip;
            ++n;
        }
        msghdr m{};
        m.msg_iov = iov;
        m.msg_iovlen = static_cast<std::size_t>(n);
        const ssize_t w = ::sendmsg(s.fd, &m, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (w < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) return Attempt::kPending;
            ov->internalError = SocketErrorFromErrno(errno);
            return Attempt::kDone;
        }
        ov->internalBytes += static_cast<std::uint32_t>(w);
        std::size_t left = static_cast<std::size_t>(w);
        while (ov->internalIndex < ov->internalCount) {
            const std::uint32_t rest = bufs[ov->internalIndex].len - ov->internalOffset;
            if (left < rest) {
                ov->internalOffset += static_cast<std::uint32_t>(left);
                break;
            }
            left -= rest;
            ++ov->internalIndex;
            ov->internalOffset = 0;
        }
    }
    ov->internalError = 0;
    return Attempt::kDone;
}

void WriteAddress(void* buffer, const sockaddr_in& a) {
    SocketAddressV4 out;
    out.family = static_cast<std::uint16_t>(a.sin_family);
    out.port = a.sin_port;
    out.address = a.sin_addr.s_addr;
    std::memcpy(buffer, &out, sizeof out);
}

Attempt TryAccept(SocketState& s, Overlapped* ov) {
    for (;;) {
        sockaddr_in peer{};
        socklen_t len = sizeof peer;
        const int nfd = ::accept4(s.fd, reinterpret_cast<sockaddr*>(&peer), &len, SOCK_CLOEXEC);
        if (nfd < 0) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) return Attempt::kPending;
            ov->internalError = SocketErrorFromErrno(errno);
            return Attempt::kDone;
        }
        // The accepted connection takes over the caller's pre-created handle.
        if (::dup3(nfd, ov->internalHandle, O_CLOEXEC) < 0) {
            ov->internalError = SocketErrorFromErrno(errno);
            ::close(nfd);
            return Attempt::kDone;
        }
        ::close(nfd);
        sockaddr_in local{};
        socklen_t llen = sizeof local;
        ::getsockname(ov->internalHandle, reinterpret_cast<sockaddr*>(&local), &llen);
        auto* buf = static_cast<char*>(ov->internalBuffers);
        WriteAddress(buf, local);
        WriteAddress(buf + kAcceptAddressLength, peer);
        ov->internalBytes = 0;
        ov->internalError = 0;
        return Attempt::kDone;
    }
}

// Runs queued operations of one kind until one has to wait.
void Drain(SocketState& s, OpQueue& q, Attempt (*attempt)(SocketState&, Overlapped*)) {
    while (!q.Empty()) {
        Overlapped* ov = q.head;
        if (attempt(s, ov) == Attempt::kPending) return;
        q.Pop();
        s.port->Enqueue(ov, ov->internalBytes, s.key, ov->internalError);
    }
}

void DrainAll(SocketState& s) {
    if (s.closed) return;
    Drain(s, s.receives, TryReceive);
    Drain(s, s.sends, TrySend);
    Drain(s, s.accepts, TryAccept);
}

// Fails every waiting operation of a socket with an error.
void FailWaiting(SocketState& s, std::uint32_t error) {
    for (OpQueue* q : {&s.receives, &s.sends, &s.accepts}) {
        while (Overlapped* ov = q->Pop()) s.port->Enqueue(ov, ov->internalBytes, s.key, error);
    }
}

// Sets what the socket's registration in the epoll reports.
bool Register(SocketState& s, std::uint32_t events) {
    epoll_event ev{};
    ev.events = events;
    ev.data.ptr = &s;
    return ::epoll_ctl(s.port->epfd, EPOLL_CTL_MOD, s.fd, &ev) == 0;
}

// Arms the socket in the epoll for what its waiting operations wait on, and
// only then: the poller is not woken for data that receives completing at
// once (from the socket or its read-ahead) take anyway, and arming finds
// readiness that came before it.
// - A socket whose only waiting operation is a receive, and whose reads
//   find one request at a time (not streaming), stays armed once armed: a
//   standing, edge-triggered registration. A connection that answers each
//   request then waits for the next costs no epoll call per request; the
//   event of the request's arrival completes the receive that waits for it.
// - Any other socket is armed one-shot (an event delivered disarms it): a
//   streaming connection, whose receive chain is busy while more data
//   arrives, would otherwise wake the poller at every arrival.
void Arm(SocketState& s) {
    if (s.closed) return;
    std::uint32_t want = 0;
    if (!s.receives.Empty() || !s.accepts.Empty()) want |= EPOLLIN | EPOLLRDHUP;
    if (!s.sends.Empty()) want |= EPOLLOUT;
    if (want == 0 || (want & ~s.armed) == 0) return;
    const bool standing = !s.listening && s.sends.Empty() && !s.streaming;
    if (Register(s, want | (standing ? EPOLLET : EPOLLONESHOT))) {
        s.armed = want;
        s.standing = standing;
        return;
    }
    FailWaiting(s, SocketErrorFromErrno(errno));  // nothing would ever complete them
}

// Handles readiness the epoll delivered, with the state held, and runs the
// waiting operations. A one-shot event disarmed the socket. A standing
// registration stays armed while a receive waited for the event; an event
// that found none means data arrives while the connection is busy reading
// what came before, and would come at each arrival: the socket is disarmed
// (one-shot, armed for nothing) until an operation has to wait again.
void TakeEvent(SocketState& s) {
    s.missed.store(false, std::memory_order_relaxed);
    if (s.standing && s.receives.Empty() && !s.closed) {
        Register(s, EPOLLONESHOT);  // a failure shows at the next Arm
        s.standing = false;
    }
    if (!s.standing) s.armed = 0;
    DrainAll(s);
}

// Lets go of a socket's state. Readiness the polling thread found while the
// state was held was left to this thread (see OnEvents): it runs the
// waiting operations first, unless another thread holds the state by then
// and so does the same when it lets go. The poller's flag and the lock are
// two words: a sequentially consistent store of the flag before its try of
// the lock, and a sequentially consistent load after this unlock, mean one
// side always sees the other (the unlock and the failed try are full
// barriers on the platforms this runs on).
void Unlock(SocketState& s) {
    for (;;) {
        Arm(s);
        s.lock.unlock();
        if (!s.missed.load(std::memory_order_seq_cst) || !s.lock.try_lock()) return;
        TakeEvent(s);
    }
}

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

// Readiness of one socket, on the polling thread. It never waits for the
// socket's lock: a thread that holds it (posting a receive or send on the
// socket) runs the waiting operations when it lets go, so the poller goes
// on with the other sockets' events instead of sleeping on this one and
// being woken again.
void OnEvents(SocketState& s) {
    if (!s.lock.try_lock()) {
        s.missed.store(true, std::memory_order_seq_cst);
        if (!s.lock.try_lock()) return;
    }
    TakeEvent(s);
    Unlock(s);
}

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
LockedState OpenState(int fd) {
    LockedState s;
    s.state = FindBound(fd);
    if (s.state != nullptr) {
        s.lock = StateLock(*s.state);
        if (!s.state->closed) return s;
        s.lock.Release();
        s.state.reset();
    }
    SetLastSocketError(winerr::kWsaEnotsock);
    return s;
}

int Start(SocketState& s, OpQueue& q, Overlapped* ov,
          Attempt (*attempt)(SocketState&, Overlapped*), unsigned flags = 0) {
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

void Prepare(Overlapped* ov, void* buffers, std::uint32_t count) {
    ov->internalNext = nullptr;
    ov->internalBytes = 0;
    ov->internalError = 0;
    ov->internalBuffers = buffers;
    ov->internalCount = count;
    ov->internalIndex = 0;
    ov->internalOffset = 0;
    ov->internalOwned = 0;
}

}  // namespace

void CompletionPort::Impl::Poll(int timeoutMs, std::chrono::microseconds spinFor) {
    {
        // No other thread is polling, so no event batch still points at
        // the states buried before this turn.
        std::vector<std::shared_ptr<SocketState>> dead;
        std::lock_guard<std::mutex> guard(graveLock);
        dead.swap(graveyard);
    }
    epoll_event events[256];
    int n = 0;
    const bool maySpin = spinFor.count() > 0 && timeoutMs != 0;
    std::chrono::steady_clock::time_point start{};
    if (maySpin) {
        // While the turns find one socket at a time ready that soon, this one
        // looks without waiting for up to spinFor before it sleeps in the
        // epoll: a lone connection's next frame then wakes no thread.
        start = std::chrono::steady_clock::now();
        if (pollSpin) {
            const auto end = start + spinFor;
            do {
                n = ::epoll_wait(epfd, events, 256, 0);
            } while (n == 0 && std::chrono::steady_clock::now() < end);
        }
        if (n == 0) {
            int wait = timeoutMs;
            if (wait > 0) {
                const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(
                    std::chrono::steady_clock::now() - start);
                wait = std::max(0, wait - static_cast<int>(spent.count()));
            }
            n = ::epoll_wait(epfd, events, 256, wait);
        }
    } else {
        n = ::epoll_wait(epfd, events, 256, timeoutMs);
    }
    const bool waitedLittle = maySpin && std::chrono::steady_clock::now() - start < spinFor;
    t_readStream = false;
    t_polling = this;
    for (int i = 0; i < n; ++i) {
        if (events[i].data.ptr == nullptr) {
            std::uint64_t v;
            [[maybe_unused]] ssize_t r = ::read(wakefd, &v, sizeof v);
            continue;
        }
        OnEvents(*static_cast<SocketState*>(events[i].data.ptr));
    }
    t_polling = nullptr;
    if (maySpin) {
        // Several sockets ready at once, or a socket streaming, mean the I/O
        // comes faster than one thing at a time: the next turn sleeps, so
        // that what arrives meanwhile is taken in one turn and larger reads.
        pollSpin = waitedLittle && n == 1 && !t_readStream;
    }
}

namespace detail {

bool CloseIfBound(int fd) {
    std::shared_ptr<SocketState> state = RemoveBound(fd);
    if (state == nullptr) return false;
    {
        StateLock guard(*state);
        state->closed = true;
        ::epoll_ctl(state->port->epfd, EPOLL_CTL_DEL, fd, nullptr);
        if (state->listening) ::shutdown(fd, SHUT_RDWR);
        ::close(fd);
        ReleaseAheadOf(*state);
        FailWaiting(*state, winerr::kConnectionAborted);
    }
    CompletionPort::Impl* port = state->port;
    port->Bury(std::move(state));
    return true;
}

}  // namespace detail

CompletionPort::CompletionPort() = default;

CompletionPort::~CompletionPort() { Close(); }

bool CompletionPort::Create() {
    if (m_impl != nullptr) return true;
    auto impl = std::make_unique<Impl>();
    impl->epfd = ::epoll_create1(EPOLL_CLOEXEC);
    if (impl->epfd < 0) {
        SetLastSocketError(SocketErrorFromErrno(errno));
        return false;
    }
    impl->wakefd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (impl->wakefd < 0) {
        SetLastSocketError(SocketErrorFromErrno(errno));
        ::close(impl->epfd);
        return false;
    }
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.ptr = nullptr;
    ::epoll_ctl(impl->epfd, EPOLL_CTL_ADD, impl->wakefd, &ev);
    m_impl = std::move(impl);
    return true;
}

bool CompletionPort::IsOpen() const { return m_impl != nullptr; }

void CompletionPort::Close() {
    if (m_impl == nullptr) return;
    {
        std::unique_lock<std::mutex> lock(m_impl->queueLock);
        m_impl->closed = true;
        for (Overlapped* ov : m_impl->ownedQueued) delete ov;
        m_impl->ownedQueued.clear();
        m_impl->queue = OpQueue{};
        m_impl->queueReady.notify_all();
        m_impl->forSpinner.store(true, std::memory_order_release);  // ends any spin
        while (m_impl->polling) {  // a thread still in epoll_wait leaves first
            m_impl->Wake();
            m_impl->queueReady.wait_for(lock, std::chrono::milliseconds(10));
        }
    }
    m_impl->graveyard.clear();
    ::close(m_impl->wakefd);
    ::close(m_impl->epfd);
    m_impl.reset();
}

bool CompletionPort::Associate(SocketHandle s, std::uintptr_t key) {
    if (m_impl == nullptr || s < 0) {
        SetLastSocketError(winerr::kWsaEinval);
        return false;
    }
    auto state = std::make_shared<SocketState>();
    state->fd = s;
    state->port = m_impl.get();
    state->key = key;
    int v = 0;
    socklen_t len = sizeof v;
    if (::getsockopt(s, SOL_SOCKET, SO_ACCEPTCONN, &v, &len) != 0) {
        SetLastSocketError(SocketErrorFromErrno(errno));
        return false;
    }
    if (v != 0) {
        state->listening = true;
        const int flags = ::fcntl(s, F_GETFL, 0);
        ::fcntl(s, F_SETFL, flags | O_NONBLOCK);  // the polling thread must never block in accept
    }
    Shard& shard = ShardOf(s);
    {
        std::lock_guard<std::mutex> guard(shard.lock);
        if (shard.map.count(s) != 0) {
            SetLastSocketError(winerr::kWsaEinval);
            return false;
        }
        epoll_event ev{};
        ev.events = EPOLLONESHOT;  // armed when an operation has to wait (see Arm)
        ev.data.ptr = state.get();
        if (::epoll_ctl(m_impl->epfd, EPOLL_CTL_ADD, s, &ev) != 0) {
            SetLastSocketError(SocketErrorFromErrno(errno));
            return false;
        }
        shard.map.emplace(s, std::move(state));
    }
    {
        std::lock_guard<std::mutex> guard(m_impl->queueLock);
        if (!m_impl->hasSockets) {
            m_impl->hasSockets = true;
            m_impl->queueReady.notify_all();  // one of the waiting threads starts polling
        }
    }
    return true;
}

CompletionPort::ServiceThread::ServiceThread(CompletionPort& port)
    : m_previous(t_serving) {
    t_serving = port.m_impl.get();
}

CompletionPort::ServiceThread::~ServiceThread() { t_serving = static_cast<Impl*>(m_previous); }

bool CompletionPort::HasIdleThread() const {
    return m_impl != nullptr && m_impl->idle.load(std::memory_order_relaxed) > 0;
}

bool CompletionPort::HasQueued() const {
    return m_impl != nullptr && m_impl->queued.load(std::memory_order_relaxed);
}

void CompletionPort::SetSpinWait(std::uint32_t microseconds) {
    if (m_impl == nullptr) return;
    std::lock_guard<std::mutex> guard(m_impl->queueLock);
    m_impl->spin = std::chrono::microseconds(microseconds);
}

bool CompletionPort::Post(std::uint32_t bytes, std::uintptr_t key, Overlapped* overlapped) {
    if (m_impl == nullptr) {
        SetLastSocketError(winerr::kWsaEinval);
        return false;
    }
    Overlapped* ov = overlapped;
    if (ov == nullptr) {
        ov = new Overlapped();
        ov->internalOwned = 1;
        std::lock_guard<std::mutex> guard(m_impl->queueLock);
        m_impl->ownedQueued.insert(ov);
    }
    if (!m_impl->Enqueue(ov, bytes, key, 0)) {
        if (overlapped == nullptr) {
            std::lock_guard<std::mutex> guard(m_impl->queueLock);
            m_impl->ownedQueued.erase(ov);
            delete ov;
        }
        SetLastSocketError(winerr::kAbandonedWait);
        return false;
    }
    return true;
}

bool CompletionPort::GetStatus(std::uint32_t* bytes, std::uintptr_t* key,
                               Overlapped** overlapped, std::uint32_t timeoutMs) {
    *overlapped = nullptr;
    if (m_impl == nullptr) {
        SetLastSocketError(winerr::kAbandonedWait);
        return false;
    }
    Overlapped* ov = nullptr;
    {
        Impl& impl = *m_impl;
        bool polled = false;
        bool waitTimed = false;  // waitStart holds when this call began to wait
        // Read the clock only for a wait with a time-out: a busy thread that
        // finds a completion queued at each call takes none.
        using SteadyClock = std::chrono::steady_clock;
        const auto deadline = timeoutMs != kInfinite
                                  ? SteadyClock::now() + std::chrono::milliseconds(timeoutMs)
                                  : SteadyClock::time_point::max();
        SteadyClock::time_point waitStart{};
        std::unique_lock<std::mutex> lock(impl.queueLock);
        for (;;) {
            ov = impl.queue.Pop();
            if (ov != nullptr) {
                if (ov->internalOwned) impl.ownedQueued.erase(ov);
                break;
            }
            impl.queued.store(false, std::memory_order_relaxed);
            impl.forSpinner.store(false, std::memory_order_relaxed);
            if (impl.closed) {
                SetLastSocketError(winerr::kAbandonedWait);
                return false;
            }
            int remaining = -1;
            if (timeoutMs != kInfinite) {
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    deadline - SteadyClock::now());
                if (left.count() <= 0) {
                    if (waitTimed) impl.queueSpin = false;
                    // The polling turn this thread had goes on to a waiter,
                    // woken after the lock is let go as below.
                    const bool handOn = polled && impl.waiters > 0;
                    lock.unlock();
                    if (handOn) impl.queueReady.notify_one();
                    SetLastSocketError(winerr::kWaitTimeout);
                    return false;
                }
                remaining = static_cast<int>(left.count());
            }
            if (impl.hasSockets && !impl.polling) {
                // This thread takes its turn at the epoll: the I/O it finds
                // ready completes here, without waking another thread.
                impl.polling = true;
                impl.idle.fetch_add(1, std::memory_order_relaxed);
                const std::chrono::microseconds spinFor = impl.spin;
                lock.unlock();
                impl.Poll(remaining, spinFor);
                lock.lock();
                impl.polling = false;
                impl.idle.fetch_sub(1, std::memory_order_relaxed);
                polled = true;
                continue;
            }
            if (impl.spin.count() > 0 && !waitTimed) {
                // A thread spins for the next completion before it sleeps: a
                // completion queued meanwhile then costs neither the thread
                // that queues it a wake-up call nor this thread a sleep.
                // - A port that only takes posted completions (the
                //   dispatcher's) spins while they come one at a time that
                //   soon.
                // - On a port with sockets, another thread polls: the I/O it
                //   finds comes in batches, whose completions this thread
                //   would otherwise wait for asleep, one wake-up per batch,
                //   while the poller works through the batch alone. It spins
                //   while its waits end that soon, and stops once the polling
                //   turn is free, to take it.
                waitTimed = true;
                waitStart = SteadyClock::now();
                if (impl.queueSpin) {
                    auto spinEnd = waitStart + impl.spin;
                    if (remaining >= 0) spinEnd = std::min(spinEnd, deadline);
                    const bool sockets = impl.hasSockets;
                    ++impl.spinners;
                    impl.idle.fetch_add(1, std::memory_order_relaxed);
                    lock.unlock();
                    for (unsigned turn = 0; !impl.forSpinner.load(std::memory_order_acquire); ++turn) {
                        if (sockets && !impl.polling.load(std::memory_order_relaxed)) break;
                        CpuRelax();
                        if ((turn & 63) == 63 && SteadyClock::now() >= spinEnd) break;
                    }
                    lock.lock();
                    --impl.spinners;
                    impl.idle.fetch_sub(1, std::memory_order_relaxed);
                    continue;
                }
            }
            ++impl.waiters;
            impl.idle.fetch_add(1, std::memory_order_relaxed);
            if (remaining < 0) {
                impl.queueReady.wait(lock);
            } else {
                impl.queueReady.wait_for(lock, std::chrono::milliseconds(remaining));
            }
            --impl.waiters;
            impl.idle.fetch_sub(1, std::memory_order_relaxed);
        }
        // Leaving with a completion: a waiter takes the polling turn this
        // thread had, or the completions that still wait (a waiter that was
        // notified may already have been counted for one of them); with no
        // waiter, the polling thread is woken for them. The waiter is woken
        // after the lock is let go, so that it does not wake only to sleep
        // on the lock this thread still holds.
        const bool more = !impl.queue.Empty();
        if (!more) {
            impl.queued.store(false, std::memory_order_relaxed);
            impl.forSpinner.store(false, std::memory_order_relaxed);
        }
        if (waitTimed) {
            // A wait that lasted longer means the next one sleeps at once; on
            // the dispatcher's port, so does one that ended with several
            // completions queued.
            impl.queueSpin = (impl.hasSockets || !more) &&
                             SteadyClock::now() - waitStart < impl.spin;
        }
        // A thread still spinning takes what is left, or the polling turn.
        const bool notify = impl.waiters > 0 && impl.spinners == 0 && (polled || more);
        const bool wakePoller = !notify && more && impl.polling && impl.spinners == 0;
        lock.unlock();
        if (notify) impl.queueReady.notify_one();
        if (wakePoller) impl.Wake();
    }
    *bytes = ov->internalBytes;
    *key = ov->internalKey;
    const std::uint32_t error = ov->internalError;
    if (ov->internalOwned) {
        delete ov;
    } else {
        *overlapped = ov;
    }
    SetLastSocketError(error);
    return error == 0;
}

int ReceiveOverlapped(SocketHandle s, IoBuffer* buffer, Overlapped* overlapped, unsigned flags) {
    LockedState state = OpenState(s);
    if (!state) return -1;
    Prepare(overlapped, buffer, 1);
    return Start(*state.state, state->receives, overlapped, TryReceive, flags);
}

int SendOverlapped(SocketHandle s, IoBuffer* buffers, std::uint32_t count,
                   Overlapped* overlapped, unsigned flags) {
    if (count > kMaxSendBuffers) {
        SetLastSocketError(winerr::kWsaEinval);
        return -1;
    }
    LockedState state = OpenState(s);
    if (!state) return -1;
    Prepare(overlapped, buffers, count);
    return Start(*state.state, state->sends, overlapped, TrySend, flags);
}

bool AcceptOverlapped(SocketHandle listening, SocketHandle accepted, void* addressBuffer,
                      Overlapped* overlapped) {
    if (accepted < 0) {
        SetLastSocketError(winerr::kWsaEnotsock);
        return false;
    }
    LockedState state = OpenState(listening);
    if (!state) return false;
    if (!state->listening) {
        SetLastSocketError(winerr::kWsaEinval);
        return false;
    }
    Prepare(overlapped, addressBuffer, 0);
    overlapped->internalHandle = accepted;
    Start(*state.state, state->accepts, overlapped, TryAccept);
    return true;
}

std::size_t ReadAheadBuffersHeld() { return g_aheadHeld.load(); }

std::uint32_t ReadAheadLeft(const Overlapped* overlapped) { return overlapped->internalOffset; }

bool ReadAheadLoan::Take(SocketHandle s) {
    GiveBack(0, nullptr);
    LockedState state = OpenState(s);
    if (!state || state->aheadEnd == state->aheadBegin || !state->receives.Empty()) return false;
    // The buffer itself moves to the loan (still counted as held by a
    // socket); the socket gets it back with what is left.
    m_buffer = std::move(state->ahead);
    m_begin = state->aheadBegin;
    m_end = state->aheadEnd;
    state->aheadBegin = state->aheadEnd = 0;
    m_state = state.state;
    return true;
}

void ReadAheadLoan::GiveBack(std::uint32_t taken, Overlapped* overlapped) {
    if (m_state == nullptr) return;
    std::shared_ptr<SocketState> state = std::move(m_state);
    m_begin += std::min(taken, m_end - m_begin);
    std::uint32_t left = m_end - m_begin;
    {
        StateLock guard(*state);
        if (state->closed || state->ahead != nullptr) {
            // Closed meanwhile (its bytes no longer matter), or a buffer taken
            // by a receive posted against the rules: this one goes.
            ReleaseHeldAhead(std::move(m_buffer));
            left = 0;
        } else {
            state->ahead = std::move(m_buffer);
            state->aheadBegin = left > 0 ? m_begin : 0;
            state->aheadEnd = left > 0 ? m_end : 0;
        }
    }
    m_begin = m_end = 0;
    if (overlapped != nullptr) overlapped->internalOffset = left;
}

void AcceptAddresses(const void* addressBuffer, SocketAddressV4* local,
                     SocketAddressV4* remote) {
    const auto* buf = static_cast<const char*>(addressBuffer);
    if (local != nullptr) std::memcpy(local, buf, sizeof *local);
    if (remote != nullptr) std::memcpy(remote, buf + kAcceptAddressLength, sizeof *remote);
}

int UpdateAcceptContext(SocketHandle accepted, SocketHandle listening) {
    if (accepted < 0 || listening < 0) {
        SetLastSocketError(winerr::kWsaEnotsock);
        return -1;
    }
    return 0;
}

}  // namespace zqm::platform
