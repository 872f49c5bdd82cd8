// The completion port's socket I/O: the system calls that try a receive,
// a send or an accept without blocking, and the posting calls that start
// them (at once when they can complete, or waiting for readiness).
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/src/posix/CompletionPortInternal.h"

namespace zqm::platform {

using detail::Attempt;

namespace {

void WriteAddress(void* buffer, const sockaddr_in& a) {
    SocketAddressV4 out;
    out.family = static_cast<std::uint16_t>(a.sin_family);
    out.port = a.sin_port;
    out.address = a.sin_addr.s_addr;
    std::memcpy(buffer, &out, sizeof out);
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

namespace detail {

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
            const std::size_t offered = b->len + (s.ahead != nullptr ? kAheadBytes : 0);
            s.drained = n > 0 && static_cast<std::size_t>(n) < offered;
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
            if (t_polling == s.port) {
                // A read of the polling turn: a socket streaming makes the
                // turn a batch, and the poller does not spin after it.
                if (s.streaming || s.burst) s.port->turnStreamed = true;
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
            s.drained = true;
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

}  // namespace detail

using detail::LockedState;
using detail::OpenState;
using detail::Start;
using detail::TryAccept;
using detail::TryReceive;
using detail::TrySend;

int ReceiveOverlapped(SocketHandle s, IoBuffer* buffer, Overlapped* overlapped, unsigned flags) {
    LockedState state = OpenState(s);
    if (!state) return -1;
    Prepare(overlapped, buffer, 1);
    // A socket that was empty at its last read, and has stayed armed for
    // reading since (standing, edge-triggered), has nothing to read until
    // its next event: data that came after that read raised one, which
    // completes this receive. Trying the read first would only find the
    // socket empty, one system call per request of a connection that
    // answers each request before the next can come, and the socket's lock
    // held meanwhile against the dispatcher sending the answer. Not once
    // the peer closed: its end of the stream raised its event already.
    if (state->receives.Empty() && state->drained && state->standing &&
        (state->armed & EPOLLIN) != 0 && state->aheadEnd == state->aheadBegin &&
        !state->hangup.load(std::memory_order_relaxed)) {
        state->receives.Push(overlapped);
        SetLastSocketError(winerr::kIoPending);
        return -1;
    }
    return Start(*state.state, state->receives, overlapped, TryReceive, flags);
}

int SendOverlapped(SocketHandle s, IoBuffer* buffers, std::uint32_t count, Overlapped* overlapped,
                   unsigned flags) {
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

void AcceptAddresses(const void* addressBuffer, SocketAddressV4* local, SocketAddressV4* remote) {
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
