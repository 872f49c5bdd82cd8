#include "platform/Socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/SocketError.h"
#include "platform/src/posix/BoundSockets.h"

namespace zqm::platform {

namespace {

// Call it straight after the failing call, because any call in between may change errno. The -1
// also serves as a failed handle, since descriptors are never negative.
int Fail() {
    SetLastSocketError(SocketErrorFromErrno(errno));
    return -1;
}

void ToNative(const SocketAddressV4& a, sockaddr_in* out) {
    std::memset(out, 0, sizeof *out);
    out->sin_family = AF_INET;
    // Port and address are copied unchanged because both sides use network order; a second htons
    // would swap the bytes back.
    out->sin_port = a.port;
    out->sin_addr.s_addr = a.address;
}

void FromNative(const sockaddr_in& in, SocketAddressV4* out) {
    *out = SocketAddressV4{};
    out->family = static_cast<std::uint16_t>(in.sin_family);
    out->port = in.sin_port;
    out->address = in.sin_addr.s_addr;
}

// SO_ACCEPTCONN is nonzero once listen has succeeded. A failed query counts as not listening.
bool IsListening(int fd) {
    int v = 0;
    socklen_t len = sizeof v;
    return ::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &v, &len) == 0 && v != 0;
}

}  // namespace

SocketAddressV4 MakeAddress(std::uint32_t addressNetOrder, std::uint16_t portHostOrder) {
    SocketAddressV4 a;
    a.family = AF_INET;
    a.port = htons(portHostOrder);
    a.address = addressNetOrder;
    return a;
}

bool ParseIPv4(const char* text, std::uint32_t* addressNetOrder) {
    in_addr a{};
    // inet_pton accepts only four decimal parts, so "10.1" is refused. The output stays untouched
    // on failure.
    if (text == nullptr || ::inet_pton(AF_INET, text, &a) != 1) return false;
    *addressNetOrder = a.s_addr;
    return true;
}

std::string FormatIPv4(std::uint32_t addressNetOrder) {
    char buf[INET_ADDRSTRLEN] = {};
    in_addr a{};
    a.s_addr = addressNetOrder;
    ::inet_ntop(AF_INET, &a, buf, sizeof buf);
    return buf;
}

// Undoes the htons in MakeAddress: port 80 is stored as the bytes 00 50 and comes back as 80.
std::uint16_t PortOf(const SocketAddressV4& a) { return ntohs(a.port); }
std::uint32_t LoopbackAddress() { return htonl(INADDR_LOOPBACK); }

SocketHandle CreateTcpSocket() {
    // Setting close-on-exec while creating the socket leaves no moment in which another thread's
    // fork and exec could pass the descriptor on.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    if (fd < 0) return Fail();
    return fd;
}

int CloseSocket(SocketHandle s) {
    if (s < 0) {
        SetLastSocketError(winerr::kWsaEnotsock);
        return -1;
    }
    // A true result means the handle is dealt with. Closing the number again could hit a
    // descriptor that another thread has just been given.
    if (detail::CloseIfBound(s)) return 0;
    // This needs the descriptor still open, so it comes before close. Accept then sees EINVAL and
    // reports kWsaEintr.
    if (IsListening(s)) ::shutdown(s, SHUT_RDWR);  // wakes a thread blocked in accept
    if (::close(s) != 0) return Fail();
    return 0;
}

int SetReuseAddress(SocketHandle s, int on) {
    return ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) == 0 ? 0 : Fail();
}
int SetReceiveBuffer(SocketHandle s, int bytes) {
    return ::setsockopt(s, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes) == 0 ? 0 : Fail();
}
int SetSendBuffer(SocketHandle s, int bytes) {
    return ::setsockopt(s, SOL_SOCKET, SO_SNDBUF, &bytes, sizeof bytes) == 0 ? 0 : Fail();
}
int SetNoDelay(SocketHandle s, int on) {
    return ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) == 0 ? 0 : Fail();
}
int GetNoDelay(SocketHandle s, int* on) {
    socklen_t len = sizeof *on;
    return ::getsockopt(s, IPPROTO_TCP, TCP_NODELAY, on, &len) == 0 ? 0 : Fail();
}
int SetDontLinger(SocketHandle s, int on) {
    linger l{};
    socklen_t len = sizeof l;
    if (::getsockopt(s, SOL_SOCKET, SO_LINGER, &l, &len) != 0) return Fail();
    l.l_onoff = on ? 0 : 1;
    return ::setsockopt(s, SOL_SOCKET, SO_LINGER, &l, sizeof l) == 0 ? 0 : Fail();
}
int SetNonBlocking(SocketHandle s, bool on) {
    const int flags = ::fcntl(s, F_GETFL, 0);
    if (flags < 0) return Fail();
    const int wanted = on ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
    return ::fcntl(s, F_SETFL, wanted) == 0 ? 0 : Fail();
}

int Bind(SocketHandle s, const SocketAddressV4& local) {
    sockaddr_in a;
    ToNative(local, &a);
    return ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 ? 0 : Fail();
}

int Listen(SocketHandle s, int backlog) { return ::listen(s, backlog) == 0 ? 0 : Fail(); }
int MaxListenBacklog() { return SOMAXCONN; }

SocketHandle Accept(SocketHandle listening, SocketAddressV4* peer) {
    sockaddr_in a{};
    socklen_t len = sizeof a;
    // The accepted socket does not inherit close-on-exec from the listening one, so the flag is
    // given again.
    const int fd = ::accept4(listening, reinterpret_cast<sockaddr*>(&a), &len, SOCK_CLOEXEC);
    if (fd < 0) {
        // A listening socket shut down by CloseSocket reports EINVAL; Windows
        // reports the interrupted blocking call.
        if (errno == EINVAL) {
            SetLastSocketError(winerr::kWsaEintr);
            return kInvalidSocket;
        }
        return Fail();
    }
    if (peer != nullptr) FromNative(a, peer);
    return fd;
}

int Connect(SocketHandle s, const SocketAddressV4& remote) {
    sockaddr_in a;
    ToNative(remote, &a);
    int rc;
    do {
        rc = ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    } while (rc != 0 && errno == EINTR);
    if (rc == 0) return 0;
    // On a non-blocking socket the connect has only begun. The table would give kWsaEinprogress,
    // but Windows reports "would block" here. WaitWritable then tells how the connect ended.
    if (errno == EINPROGRESS) {
        SetLastSocketError(winerr::kWsaEwouldblock);
        return -1;
    }
    return Fail();
}

int WaitWritable(SocketHandle s, int timeoutMs) {
    pollfd p{};
    p.fd = s;
    p.events = POLLOUT;
    int rc;
    do {
        // A negative timeout becomes 0, a check without waiting, because poll itself would wait
        // without limit. After a signal the full timeout starts again.
        rc = ::poll(&p, 1, timeoutMs < 0 ? 0 : timeoutMs);
    } while (rc < 0 && errno == EINTR);
    if (rc < 0) return Fail();
    if (rc == 0) return 0;
    // poll succeeds even for a descriptor that is not open and reports it only in revents.
    if (p.revents & POLLNVAL) {
        SetLastSocketError(winerr::kWsaEnotsock);
        return -1;
    }
    // A failed connect shows as an error, which select reports in the
    // exception set, not the write set.
    int err = 0;
    // Reading SO_ERROR also clears it, so the reason must be kept from this one call.
    socklen_t len = sizeof err;
    ::getsockopt(s, SOL_SOCKET, SO_ERROR, &err, &len);
    // A failed connect returns 0, not -1, and leaves its reason as the last socket error:
    // ECONNREFUSED is stored as kWsaEconnrefused.
    if (err != 0 || (p.revents & (POLLERR | POLLHUP))) {
        SetLastSocketError(SocketErrorFromErrno(err));
        return 0;
    }
    return (p.revents & POLLOUT) ? 1 : 0;
}

int SendAll(SocketHandle s, const void* data, std::size_t n) {
    const auto* p = static_cast<const char*>(data);
    while (n > 0) {
        // Without MSG_NOSIGNAL, writing to a connection the peer has closed would raise SIGPIPE,
        // which by default ends the process.
        const ssize_t sent = ::send(s, p, n, MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EINTR) continue;
            return Fail();
        }
        // send may take only part of the data: with n = 10 and sent = 4, the next round sends the
        // remaining 6 bytes. If a later round fails, the caller is not told how many bytes went
        // out.
        p += sent;
        n -= static_cast<std::size_t>(sent);
    }
    return 0;
}

// Gives the number of bytes read, 0 when the peer has closed its side, -1 on an error and -2 when
// nothing arrived in time. One recv is made, so fewer than n bytes may come back. Unlike in
// WaitWritable, a negative timeout waits without limit.
long ReceiveWithin(SocketHandle s, void* buffer, std::size_t n, int timeoutMs) {
    pollfd p{};
    p.fd = s;
    p.events = POLLIN;
    int rc;
    do {
        rc = ::poll(&p, 1, timeoutMs);
    } while (rc < 0 && errno == EINTR);
    if (rc < 0) return Fail();
    if (rc == 0) return -2;
    ssize_t got;
    do {
        got = ::recv(s, buffer, n, 0);
    } while (got < 0 && errno == EINTR);
    if (got < 0) return Fail();
    return static_cast<long>(got);
}

int GetPeerName(SocketHandle s, SocketAddressV4* peer) {
    sockaddr_in a{};
    socklen_t len = sizeof a;
    if (::getpeername(s, reinterpret_cast<sockaddr*>(&a), &len) != 0) return Fail();
    FromNative(a, peer);
    return 0;
}

int GetSockName(SocketHandle s, SocketAddressV4* local) {
    sockaddr_in a{};
    socklen_t len = sizeof a;
    if (::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) != 0) return Fail();
    FromNative(a, local);
    return 0;
}

bool ResolveIPv4(const char* host, std::uint32_t* addressNetOrder) {
    if (host == nullptr) return false;
    if (ParseIPv4(host, addressNetOrder)) return true;
    addrinfo hints{};
    // Limiting the answer to AF_INET is what makes the cast to sockaddr_in below valid. The first
    // address found is used.
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* res = nullptr;
    // getaddrinfo returns its own error codes rather than setting errno reliably, so Fail is not
    // used here.
    if (::getaddrinfo(host, nullptr, &hints, &res) != 0 || res == nullptr) {
        SetLastSocketError(winerr::kWsaHostNotFound);
        return false;
    }
    *addressNetOrder = reinterpret_cast<sockaddr_in*>(res->ai_addr)->sin_addr.s_addr;
    ::freeaddrinfo(res);
    return true;
}

}  // namespace zqm::platform
