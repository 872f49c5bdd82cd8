// The completion port's reactor: the table of bound sockets, their arming in
// the epoll (one-shot, standing, disarmed), the events of a polling turn and
// the close of a bound socket.
#include <fcntl.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <unordered_map>

#include "platform/src/posix/BoundSockets.h"
#include "platform/src/posix/CompletionPortInternal.h"

namespace zqm::platform {

using detail::Attempt;
using detail::AttemptFn;
using detail::OpQueue;
using detail::StateLock;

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

// Runs queued operations of one kind until one has to wait.
void Drain(SocketState& s, OpQueue& q, AttemptFn attempt) {
    while (!q.Empty()) {
        Overlapped* ov = q.head;
        if (attempt(s, ov) == Attempt::kPending) return;
        q.Pop();
        s.port->Enqueue(ov, ov->internalBytes, s.key, ov->internalError);
    }
}

void DrainAll(SocketState& s) {
    if (s.closed) return;
    Drain(s, s.receives, detail::TryReceive);
    Drain(s, s.sends, detail::TrySend);
    Drain(s, s.accepts, detail::TryAccept);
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
    detail::Unlock(s);
}

}  // namespace

namespace detail {

// Readiness the polling thread found while the state was held was left to
// this thread (see OnEvents): it runs the waiting operations first, unless
// another thread holds the state by then and so does the same when it lets
// go. The poller's flag and the lock are two words: a sequentially
// consistent store of the flag before its try of the lock, and a
// sequentially consistent load after this unlock, mean one side always sees
// the other (the unlock and the failed try are full barriers on the
// platforms this runs on).
void Unlock(SocketState& s) {
    for (;;) {
        Arm(s);
        s.lock.unlock();
        if (!s.missed.load(std::memory_order_seq_cst) || !s.lock.try_lock()) return;
        TakeEvent(s);
    }
}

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

bool CompletionPort::Impl::OpenEpoll() {
    epfd = ::epoll_create1(EPOLL_CLOEXEC);
    if (epfd < 0) {
        SetLastSocketError(SocketErrorFromErrno(errno));
        return false;
    }
    wakefd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakefd < 0) {
        SetLastSocketError(SocketErrorFromErrno(errno));
        ::close(epfd);
        return false;
    }
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.ptr = nullptr;
    ::epoll_ctl(epfd, EPOLL_CTL_ADD, wakefd, &ev);
    return true;
}

void CompletionPort::Impl::CloseEpoll() {
    graveyard.clear();
    ::close(wakefd);
    ::close(epfd);
}

void CompletionPort::Impl::Wake() {
    const std::uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(wakefd, &one, sizeof one);
}

void CompletionPort::Impl::Bury(std::shared_ptr<SocketState> state) {
    std::lock_guard<std::mutex> guard(graveLock);
    graveyard.push_back(std::move(state));
}

bool CompletionPort::Impl::Bind(SocketHandle s, std::uintptr_t key) {
    auto state = std::make_shared<SocketState>();
    state->fd = s;
    state->port = this;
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
    std::lock_guard<std::mutex> guard(shard.lock);
    if (shard.map.count(s) != 0) {
        SetLastSocketError(winerr::kWsaEinval);
        return false;
    }
    epoll_event ev{};
    ev.events = EPOLLONESHOT;  // armed when an operation has to wait (see Arm)
    ev.data.ptr = state.get();
    if (::epoll_ctl(epfd, EPOLL_CTL_ADD, s, &ev) != 0) {
        SetLastSocketError(SocketErrorFromErrno(errno));
        return false;
    }
    shard.map.emplace(s, std::move(state));
    return true;
}

void CompletionPort::Impl::Poll(int timeoutMs) {
    using Clock = detail::SpinRule::Clock;
    {
        // No other thread is polling, so no event batch still points at
        // the states buried before this turn.
        std::vector<std::shared_ptr<SocketState>> dead;
        std::lock_guard<std::mutex> guard(graveLock);
        dead.swap(graveyard);
    }
    epoll_event events[256];
    int n = 0;
    const bool maySpin = pollSpin.Enabled() && timeoutMs != 0;
    Clock::time_point start{};
    Clock::time_point woke{};
    if (maySpin) {
        // While the turns find one socket at a time ready that soon, this one
        // looks without waiting before it sleeps in the epoll: a lone
        // connection's next frame then wakes no thread.
        start = Clock::now();
        if (pollSpin.SpinsNext()) {
            const auto end = pollSpin.SpinEnd(start);
            do {
                n = ::epoll_wait(epfd, events, 256, 0);
            } while (n == 0 && Clock::now() < end);
        }
        if (n == 0) {
            int wait = timeoutMs;
            if (wait > 0) {
                const auto spent =
                    std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
                wait = std::max(0, wait - static_cast<int>(spent.count()));
            }
            n = ::epoll_wait(epfd, events, 256, wait);
        }
        woke = Clock::now();
    } else {
        n = ::epoll_wait(epfd, events, 256, timeoutMs);
    }
    turnStreamed = false;
    detail::t_polling = this;
    for (int i = 0; i < n; ++i) {
        if (events[i].data.ptr == nullptr) {
            std::uint64_t v;
            [[maybe_unused]] ssize_t r = ::read(wakefd, &v, sizeof v);
            continue;
        }
        auto* state = static_cast<SocketState*>(events[i].data.ptr);
        if ((events[i].events & (EPOLLRDHUP | EPOLLHUP | EPOLLERR)) != 0)
            state->hangup.store(true, std::memory_order_relaxed);
        OnEvents(*state);
    }
    detail::t_polling = nullptr;
    // Several sockets ready at once, or a socket streaming, mean the I/O
    // comes faster than one thing at a time: the next turn sleeps, so that
    // what arrives meanwhile is taken in one turn and larger reads.
    if (maySpin) pollSpin.Ended(start, woke, n != 1 || turnStreamed);
}

}  // namespace zqm::platform
