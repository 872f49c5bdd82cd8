// The completion port's queue: completions queued and taken, and the turns
// the threads in GetStatus take, as a scheduler's run loop does. A thread
// takes a queued completion; finding none, it polls the epoll when no other
// thread does (see CompletionPortReactor.cpp), or else spins for a while
// (see SpinRule), or sleeps until a completion is queued for it.
#include <algorithm>
#include <chrono>

#include "platform/src/posix/CompletionPortInternal.h"

namespace zqm::platform {

using detail::OpQueue;
using Clock = detail::SpinRule::Clock;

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
        const bool own = detail::t_polling == this || detail::t_serving == this;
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

inline void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

// One GetStatus call's wait. The clock is read only for a wait with a
// time-out, and on a port that spins: a busy thread that finds a completion
// queued at each call takes none.
struct Wait {
    explicit Wait(std::uint32_t timeoutMs)
        : timed(timeoutMs != kInfinite),
          deadline(timed ? Clock::now() + std::chrono::milliseconds(timeoutMs)
                         : Clock::time_point::max()) {}

    // Sets the milliseconds left (-1: no limit); false once none are left.
    bool Left(int* remaining) const {
        *remaining = -1;
        if (!timed) return true;
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return false;
        *remaining = static_cast<int>(left.count());
        return true;
    }

    const bool timed;
    const Clock::time_point deadline;
    // The call began to wait at `start` (set on a port that spins).
    bool began = false;
    Clock::time_point start{};
    // The call had a polling turn.
    bool polled = false;
};

// The completion at the head of the queue, or null (then nothing is queued).
Overlapped* TakeQueued(CompletionPort::Impl& impl) {
    Overlapped* ov = impl.queue.Pop();
    if (ov != nullptr) {
        if (ov->internalOwned) impl.ownedQueued.erase(ov);
        return ov;
    }
    impl.queued.store(false, std::memory_order_relaxed);
    impl.forSpinner.store(false, std::memory_order_relaxed);
    return nullptr;
}

// The call's time is up. The polling turn it had goes on to a waiter, woken
// after the lock is let go (see Leave).
void TimeOut(CompletionPort::Impl& impl, std::unique_lock<std::mutex>& lock, const Wait& wait) {
    if (wait.began) impl.queueSpin.TimedOut();
    const bool handOn = wait.polled && impl.waiters > 0;
    lock.unlock();
    if (handOn) impl.queueReady.notify_one();
}

// This thread takes its turn at the epoll: the I/O it finds ready completes
// here, without waking another thread.
void PollingTurn(CompletionPort::Impl& impl, std::unique_lock<std::mutex>& lock, int remaining) {
    impl.polling = true;
    impl.idle.fetch_add(1, std::memory_order_relaxed);
    impl.pollSpin.SetLimit(impl.queueSpin.Limit());
    lock.unlock();
    impl.Poll(remaining);
    lock.lock();
    impl.polling = false;
    impl.idle.fetch_sub(1, std::memory_order_relaxed);
}

// A thread spins for the next completion before it sleeps: a completion
// queued meanwhile then costs neither the thread that queues it a wake-up
// call nor this thread a sleep.
// - A port that only takes posted completions (the dispatcher's) spins
//   while they come one at a time that soon.
// - On a port with sockets, another thread polls: the I/O it finds comes in
//   batches, whose completions this thread would otherwise wait for asleep,
//   one wake-up per batch, while the poller works through the batch alone.
//   It spins while its waits end that soon, and stops once the polling turn
//   is free, to take it. Not on a port whose completions are handled
//   briefly: there the poller keeps the turn for a lone completion, and a
//   second thread spinning beside it only takes a processor that the
//   peers need; it is woken for a batch.
// The rule is asked once per call, when it first has to wait; true when the
// thread spun (and looks at the queue again), false when it is to sleep.
bool SpinFirst(CompletionPort::Impl& impl, std::unique_lock<std::mutex>& lock, Wait& wait,
               int remaining) {
    if (!impl.queueSpin.Enabled() || wait.began) return false;
    if (impl.hasSockets && impl.briefHandling) return false;
    wait.began = true;
    wait.start = Clock::now();
    if (!impl.queueSpin.SpinsNext()) return false;
    auto spinEnd = impl.queueSpin.SpinEnd(wait.start);
    if (remaining >= 0) spinEnd = std::min(spinEnd, wait.deadline);
    const bool sockets = impl.hasSockets;
    ++impl.spinners;
    impl.idle.fetch_add(1, std::memory_order_relaxed);
    lock.unlock();
    for (unsigned turn = 0; !impl.forSpinner.load(std::memory_order_acquire); ++turn) {
        if (sockets && !impl.polling.load(std::memory_order_relaxed)) break;
        CpuRelax();
        if ((turn & 63) == 63 && Clock::now() >= spinEnd) break;
    }
    lock.lock();
    --impl.spinners;
    impl.idle.fetch_sub(1, std::memory_order_relaxed);
    return true;
}

// Sleeps until a completion is queued for this thread, the polling turn is
// free, or the time is up.
void Sleep(CompletionPort::Impl& impl, std::unique_lock<std::mutex>& lock, int remaining) {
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

// Leaving with a completion: a waiter takes the polling turn this thread
// had, or the completions that still wait (a waiter that was notified may
// already have been counted for one of them); with no waiter, the polling
// thread is woken for them. On a port whose completions are handled
// briefly, a polling turn that found only this one completion (one busy
// connection) stays free for this thread to take again when it comes back:
// handing it on would cost a wake-up and a context switch per completion,
// and move the connection's receives to another thread at every turn. A
// thread still spinning takes what is left, or the polling turn. The waiter
// is woken after the lock is let go, so that it does not wake only to sleep
// on the lock this thread still holds.
void Leave(CompletionPort::Impl& impl, std::unique_lock<std::mutex>& lock, const Wait& wait) {
    const bool more = !impl.queue.Empty();
    if (!more) {
        impl.queued.store(false, std::memory_order_relaxed);
        impl.forSpinner.store(false, std::memory_order_relaxed);
    }
    // On the dispatcher's port, a wait that ended with several completions
    // queued is a batch.
    if (wait.began) impl.queueSpin.Ended(wait.start, Clock::now(), !impl.hasSockets && more);
    const bool handTurnOn = wait.polled && (more || !impl.briefHandling);
    const bool notify = impl.waiters > 0 && impl.spinners == 0 && (handTurnOn || more);
    const bool wakePoller = !notify && more && impl.polling && impl.spinners == 0;
    lock.unlock();
    if (notify) impl.queueReady.notify_one();
    if (wakePoller) impl.Wake();
}

// Hands a taken completion to GetStatus's caller.
bool Deliver(Overlapped* ov, std::uint32_t* bytes, std::uintptr_t* key, Overlapped** overlapped) {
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

}  // namespace

CompletionPort::CompletionPort() = default;

CompletionPort::~CompletionPort() { Close(); }

bool CompletionPort::Create() {
    if (m_impl != nullptr) return true;
    auto impl = std::make_unique<Impl>();
    if (!impl->OpenEpoll()) return false;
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
    m_impl->CloseEpoll();
    m_impl.reset();
}

bool CompletionPort::Associate(SocketHandle s, std::uintptr_t key) {
    if (m_impl == nullptr || s < 0) {
        SetLastSocketError(winerr::kWsaEinval);
        return false;
    }
    if (!m_impl->Bind(s, key)) return false;
    {
        std::lock_guard<std::mutex> guard(m_impl->queueLock);
        if (!m_impl->hasSockets) {
            m_impl->hasSockets = true;
            m_impl->queueReady.notify_all();  // one of the waiting threads starts polling
        }
    }
    return true;
}

CompletionPort::ServiceThread::ServiceThread(CompletionPort& port) : m_previous(detail::t_serving) {
    detail::t_serving = port.m_impl.get();
}

CompletionPort::ServiceThread::~ServiceThread() {
    detail::t_serving = static_cast<Impl*>(m_previous);
}

bool CompletionPort::HasIdleThread() const {
    return m_impl != nullptr && m_impl->idle.load(std::memory_order_relaxed) > 0;
}

bool CompletionPort::HasQueued() const {
    return m_impl != nullptr && m_impl->queued.load(std::memory_order_relaxed);
}

void CompletionPort::SetSpinWait(std::uint32_t microseconds) {
    if (m_impl == nullptr) return;
    std::lock_guard<std::mutex> guard(m_impl->queueLock);
    m_impl->queueSpin.SetLimit(std::chrono::microseconds(microseconds));
}

void CompletionPort::SetBriefHandling(bool brief) {
    if (m_impl == nullptr) return;
    std::lock_guard<std::mutex> guard(m_impl->queueLock);
    m_impl->briefHandling = brief;
}

std::uint32_t CompletionPort::SpinWait() const {
    if (m_impl == nullptr) return 0;
    std::lock_guard<std::mutex> guard(m_impl->queueLock);
    return static_cast<std::uint32_t>(m_impl->queueSpin.Limit().count());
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

bool CompletionPort::GetStatus(std::uint32_t* bytes, std::uintptr_t* key, Overlapped** overlapped,
                               std::uint32_t timeoutMs) {
    *overlapped = nullptr;
    if (m_impl == nullptr) {
        SetLastSocketError(winerr::kAbandonedWait);
        return false;
    }
    Impl& impl = *m_impl;
    Wait wait(timeoutMs);
    std::unique_lock<std::mutex> lock(impl.queueLock);
    Overlapped* ov;
    while ((ov = TakeQueued(impl)) == nullptr) {
        if (impl.closed) {
            SetLastSocketError(winerr::kAbandonedWait);
            return false;
        }
        int remaining;
        if (!wait.Left(&remaining)) {
            TimeOut(impl, lock, wait);
            SetLastSocketError(winerr::kWaitTimeout);
            return false;
        }
        if (impl.hasSockets && !impl.polling) {
            PollingTurn(impl, lock, remaining);
            wait.polled = true;
        } else if (!SpinFirst(impl, lock, wait, remaining)) {
            Sleep(impl, lock, remaining);
        }
    }
    Leave(impl, lock, wait);
    return Deliver(ov, bytes, key, overlapped);
}

}  // namespace zqm::platform
