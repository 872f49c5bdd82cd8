// The completion port on the system's own: CreateIoCompletionPort and
// GetQueuedCompletionStatus. The system performs the I/O and queues its
// completions; the port only keeps the counts its snapshots read.
#include "platform/CompletionPort.h"

#include <windows.h>
#include <winsock2.h>

#include <atomic>
#include <cstddef>

#include "platform/SocketError.h"
#include "platform/src/win/WinsockStartup.h"

namespace zqm::platform {

static_assert(offsetof(Overlapped, systemInternal) == offsetof(OVERLAPPED, Internal));
static_assert(offsetof(Overlapped, systemInternalHigh) == offsetof(OVERLAPPED, InternalHigh));
static_assert(offsetof(Overlapped, systemOffset) == offsetof(OVERLAPPED, Offset));
static_assert(offsetof(Overlapped, systemOffsetHigh) == offsetof(OVERLAPPED, OffsetHigh));
static_assert(offsetof(Overlapped, systemEvent) == offsetof(OVERLAPPED, hEvent));

// Threads: any thread in the port's calls. Owns: the port handle.
struct CompletionPort::Impl {
    HANDLE port = nullptr;
    // Completions posted and not yet taken (counted down by every take, so
    // exact on a port that only takes posted completions).
    std::atomic<long> posted{0};
    // Threads inside GetQueuedCompletionStatus.
    std::atomic<int> waiting{0};
};

namespace {

thread_local CompletionPort::Impl* t_serving = nullptr;

// Posted by Close for each thread still waiting: such a thread leaves as a
// wait on a closed port does (the system does not always wake it when the
// handle is closed).
Overlapped g_closing;

constexpr DWORD kHandlesClosed = 676;  // ERROR_HANDLES_CLOSED

// The error of a failed socket operation in the numbers the socket calls
// report (as WSAGetOverlappedResult gives them): the port reports the
// system's translation of the I/O status, a connection reset by the peer
// as ERROR_NETNAME_DELETED, a refused one as ERROR_CONNECTION_REFUSED. An
// operation cancelled by its socket's close (ERROR_OPERATION_ABORTED, or
// ERROR_HANDLES_CLOSED where the provider reports the closed handle) gives
// the number of a local abort.
std::uint32_t SocketErrorOf(DWORD e) {
    switch (e) {
        case ERROR_OPERATION_ABORTED:
        case kHandlesClosed:
        case ERROR_CONNECTION_ABORTED:
            return winerr::kConnectionAborted;
        case ERROR_NETNAME_DELETED:
            return winerr::kWsaEconnreset;
        case ERROR_CONNECTION_REFUSED:
        case ERROR_PORT_UNREACHABLE:
            return winerr::kWsaEconnrefused;
        case ERROR_SEM_TIMEOUT:
            return winerr::kWsaEtimedout;
        case ERROR_NETWORK_UNREACHABLE:
            return winerr::kWsaEnetunreach;
        case ERROR_HOST_UNREACHABLE:
            return winerr::kWsaEhostunreach;
        default:
            return static_cast<std::uint32_t>(e);
    }
}

void CountTaken(CompletionPort::Impl& impl) {
    long n = impl.posted.load(std::memory_order_relaxed);
    while (n > 0 && !impl.posted.compare_exchange_weak(n, n - 1, std::memory_order_relaxed)) {
    }
}

}  // namespace

CompletionPort::CompletionPort() = default;

CompletionPort::~CompletionPort() { Close(); }

bool CompletionPort::Create() {
    if (m_impl != nullptr) return true;
    if (!detail::StartWinsock()) return false;
    auto impl = std::make_unique<Impl>();
    impl->port = ::CreateIoCompletionPort(INVALID_HANDLE_VALUE, nullptr, 0, 0);
    if (impl->port == nullptr) {
        SetLastSocketError(static_cast<std::uint32_t>(::GetLastError()));
        return false;
    }
    m_impl = std::move(impl);
    return true;
}

bool CompletionPort::IsOpen() const { return m_impl != nullptr; }

void CompletionPort::Close() {
    if (m_impl == nullptr) return;
    // Each thread still waiting takes one wake-up and leaves before the
    // port goes; the completions still queued go with the handle, unread.
    for (int turn = 0; m_impl->waiting.load() > 0; ++turn) {
        if (turn % 100 == 0) {
            for (int i = m_impl->waiting.load(); i > 0; --i) {
                ::PostQueuedCompletionStatus(m_impl->port, 0, 0,
                                             reinterpret_cast<OVERLAPPED*>(&g_closing));
            }
        }
        ::Sleep(1);
    }
    ::CloseHandle(m_impl->port);
    m_impl.reset();
}

bool CompletionPort::Associate(SocketHandle s, std::uintptr_t key) {
    if (m_impl == nullptr || s == kInvalidSocket) {
        SetLastSocketError(winerr::kWsaEinval);
        return false;
    }
    const HANDLE h = reinterpret_cast<HANDLE>(detail::ToSocket(s));
    if (::CreateIoCompletionPort(h, m_impl->port, key, 0) == nullptr) {
        const DWORD e = ::GetLastError();
        SetLastSocketError(e == ERROR_INVALID_HANDLE ? winerr::kWsaEnotsock
                                                     : static_cast<std::uint32_t>(e));
        return false;
    }
    return true;
}

bool CompletionPort::Post(std::uint32_t bytes, std::uintptr_t key, Overlapped* overlapped) {
    if (m_impl == nullptr) {
        SetLastSocketError(winerr::kWsaEinval);
        return false;
    }
    m_impl->posted.fetch_add(1, std::memory_order_relaxed);
    if (overlapped != nullptr) {
        overlapped->internalBytes = bytes;
        overlapped->internalKey = key;
        overlapped->internalError = 0;
    }
    if (!::PostQueuedCompletionStatus(m_impl->port, bytes, key,
                                      reinterpret_cast<OVERLAPPED*>(overlapped))) {
        CountTaken(*m_impl);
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
    DWORD n = 0;
    ULONG_PTR k = 0;
    OVERLAPPED* ov = nullptr;
    impl.waiting.fetch_add(1, std::memory_order_relaxed);
    const BOOL ok = ::GetQueuedCompletionStatus(impl.port, &n, &k, &ov, timeoutMs);
    const DWORD systemError = ok ? 0 : ::GetLastError();
    if (ov == reinterpret_cast<OVERLAPPED*>(&g_closing)) {
        impl.waiting.fetch_sub(1, std::memory_order_release);
        SetLastSocketError(winerr::kAbandonedWait);
        return false;
    }
    if (ov == nullptr && !ok) {
        impl.waiting.fetch_sub(1, std::memory_order_release);
        // Time-out, or the port was closed under the wait.
        SetLastSocketError(systemError == WAIT_TIMEOUT ? winerr::kWaitTimeout
                                                       : winerr::kAbandonedWait);
        return false;
    }
    CountTaken(impl);
    impl.waiting.fetch_sub(1, std::memory_order_release);
    *bytes = n;
    *key = k;
    auto* op = reinterpret_cast<Overlapped*>(ov);
    *overlapped = op;
    const std::uint32_t error = ok ? 0 : SocketErrorOf(systemError);
    if (op != nullptr) {
        op->internalBytes = n;
        op->internalKey = k;
        op->internalError = error;
    }
    SetLastSocketError(error);
    return ok != FALSE;
}

void CompletionPort::SetSpinWait(std::uint32_t) {
    // The system schedules the waiting threads itself (last in, first out,
    // within the port's concurrency): nothing to tune.
}

std::uint32_t CompletionPort::SpinWait() const { return 0; }

void CompletionPort::SetBriefHandling(bool) {
    // The system wakes the thread that waited last, which is the one that
    // just handled a completion: the turn stays with it already.
}

bool CompletionPort::HasQueued() const {
    return m_impl != nullptr && m_impl->posted.load(std::memory_order_relaxed) > 0;
}

bool CompletionPort::HasIdleThread() const {
    return m_impl != nullptr && m_impl->waiting.load(std::memory_order_relaxed) > 0;
}

CompletionPort::ServiceThread::ServiceThread(CompletionPort& port) : m_previous(t_serving) {
    // The system already gives a completion to the thread that last waited,
    // and holds back others while the port's concurrency is reached.
    t_serving = port.m_impl.get();
}

CompletionPort::ServiceThread::~ServiceThread() { t_serving = static_cast<Impl*>(m_previous); }

}  // namespace zqm::platform
