// The Windows Sockets calls behind platform/Socket.h. Every failure stores
// WSAGetLastError(), which is already the number the kit uses.
#include "platform/Socket.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <cstring>

#include "platform/SocketError.h"
#include "platform/src/win/WinsockStartup.h"

namespace zqm::platform {

using detail::ToSocket;

namespace {

int Fail() {
    SetLastSocketError(static_cast<std::uint32_t>(::WSAGetLastError()));
    return -1;
}

void ToNative(const SocketAddressV4& a, sockaddr_in* out) {
    std::memset(out, 0, sizeof *out);
    out->sin_family = AF_INET;
    out->sin_port = a.port;
    out->sin_addr.s_addr = a.address;
}

void FromNative(const sockaddr_in& in, SocketAddressV4* out) {
    *out = SocketAddressV4{};
    out->family = static_cast<std::uint16_t>(in.sin_family);
    out->port = in.sin_port;
    out->address = in.sin_addr.s_addr;
}

int SetOption(SocketHandle s, int level, int name, int value) {
    return ::setsockopt(ToSocket(s), level, name, reinterpret_cast<const char*>(&value),
                        sizeof value) == 0
               ? 0
               : Fail();
}

// The handle of a new socket, or kInvalidSocket when the system gave one the
// layer's int handle cannot hold (never seen: handles fit in 32 bits).
SocketHandle Adopt(SOCKET s) {
    if (s == INVALID_SOCKET) return Fail();
    const SocketHandle h = detail::FromSocket(s);
    if (detail::ToSocket(h) != s) {
        ::closesocket(s);
        SetLastSocketError(winerr::kWsaEmfile);
        return kInvalidSocket;
    }
    // Child processes (the services the agent starts) must not keep the
    // agent's connections open.
    ::SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0);
    return h;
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
    if (text == nullptr || !detail::StartWinsock()) return false;
    in_addr a{};
    if (::inet_pton(AF_INET, text, &a) != 1) return false;
    *addressNetOrder = a.s_addr;
    return true;
}

std::string FormatIPv4(std::uint32_t addressNetOrder) {
    const auto* b = reinterpret_cast<const unsigned char*>(&addressNetOrder);
    return std::to_string(b[0]) + "." + std::to_string(b[1]) + "." + std::to_string(b[2]) + "." +
           std::to_string(b[3]);
}

std::uint16_t PortOf(const SocketAddressV4& a) { return ntohs(a.port); }
std::uint32_t LoopbackAddress() { return htonl(INADDR_LOOPBACK); }

SocketHandle CreateTcpSocket() {
    if (!detail::StartWinsock()) return kInvalidSocket;
    // Overlapped, so that the socket can be bound to a completion port.
    return Adopt(::WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_OVERLAPPED));
}

int CloseSocket(SocketHandle s) {
    if (s == kInvalidSocket) {
        SetLastSocketError(winerr::kWsaEnotsock);
        return -1;
    }
    // The system completes the socket's outstanding overlapped operations
    // through its port (aborted), and wakes a thread blocked in accept on it.
    if (::closesocket(ToSocket(s)) != 0) return Fail();
    return 0;
}

int SetReuseAddress(SocketHandle s, int on) { return SetOption(s, SOL_SOCKET, SO_REUSEADDR, on); }
int SetReceiveBuffer(SocketHandle s, int bytes) {
    return SetOption(s, SOL_SOCKET, SO_RCVBUF, bytes);
}
int SetSendBuffer(SocketHandle s, int bytes) { return SetOption(s, SOL_SOCKET, SO_SNDBUF, bytes); }
int SetNoDelay(SocketHandle s, int on) { return SetOption(s, IPPROTO_TCP, TCP_NODELAY, on); }
int GetNoDelay(SocketHandle s, int* on) {
    DWORD value = 0;
    int len = sizeof value;
    if (::getsockopt(ToSocket(s), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<char*>(&value),
                     &len) != 0) {
        return Fail();
    }
    *on = value != 0 ? 1 : 0;
    return 0;
}
int SetDontLinger(SocketHandle s, int on) { return SetOption(s, SOL_SOCKET, SO_DONTLINGER, on); }
int SetNonBlocking(SocketHandle s, bool on) {
    u_long mode = on ? 1 : 0;
    return ::ioctlsocket(ToSocket(s), FIONBIO, &mode) == 0 ? 0 : Fail();
}

int Bind(SocketHandle s, const SocketAddressV4& local) {
    sockaddr_in a;
    ToNative(local, &a);
    return ::bind(ToSocket(s), reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 ? 0 : Fail();
}

int Listen(SocketHandle s, int backlog) { return ::listen(ToSocket(s), backlog) == 0 ? 0 : Fail(); }
int MaxListenBacklog() { return SOMAXCONN; }

SocketHandle Accept(SocketHandle listening, SocketAddressV4* peer) {
    sockaddr_in a{};
    int len = sizeof a;
    const SOCKET s = ::accept(ToSocket(listening), reinterpret_cast<sockaddr*>(&a), &len);
    if (s == INVALID_SOCKET) {
        const int e = ::WSAGetLastError();
        // A listening socket closed under a blocked accept: the interrupted
        // blocking call, whichever number the provider chose.
        if (e == WSAENOTSOCK || e == WSAEINTR || e == WSAEINVAL || e == WSA_OPERATION_ABORTED) {
            SetLastSocketError(winerr::kWsaEintr);
            return kInvalidSocket;
        }
        SetLastSocketError(static_cast<std::uint32_t>(e));
        return kInvalidSocket;
    }
    if (peer != nullptr) FromNative(a, peer);
    return Adopt(s);
}

int Connect(SocketHandle s, const SocketAddressV4& remote) {
    sockaddr_in a;
    ToNative(remote, &a);
    return ::connect(ToSocket(s), reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 ? 0 : Fail();
}

int WaitWritable(SocketHandle s, int timeoutMs) {
    fd_set writable;
    fd_set failed;
    FD_ZERO(&writable);
    FD_ZERO(&failed);
    FD_SET(ToSocket(s), &writable);
    FD_SET(ToSocket(s), &failed);
    timeval tv{};
    const int ms = timeoutMs < 0 ? 0 : timeoutMs;
    tv.tv_sec = ms / 1000;
    tv.tv_usec = (ms % 1000) * 1000;
    const int rc = ::select(0, nullptr, &writable, &failed, &tv);
    if (rc == SOCKET_ERROR) return Fail();
    if (rc == 0) return 0;
    // A failed connect shows in the exception set.
    if (FD_ISSET(ToSocket(s), &failed)) {
        int err = 0;
        int len = sizeof err;
        ::getsockopt(ToSocket(s), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&err), &len);
        SetLastSocketError(static_cast<std::uint32_t>(err != 0 ? err : WSAECONNREFUSED));
        return 0;
    }
    return FD_ISSET(ToSocket(s), &writable) ? 1 : 0;
}

int SendAll(SocketHandle s, const void* data, std::size_t n) {
    const auto* p = static_cast<const char*>(data);
    while (n > 0) {
        const int chunk = n > 0x40000000 ? 0x40000000 : static_cast<int>(n);
        const int sent = ::send(ToSocket(s), p, chunk, 0);
        if (sent == SOCKET_ERROR) return Fail();
        p += sent;
        n -= static_cast<std::size_t>(sent);
    }
    return 0;
}

long ReceiveWithin(SocketHandle s, void* buffer, std::size_t n, int timeoutMs) {
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(ToSocket(s), &readable);
    timeval tv{};
    tv.tv_sec = timeoutMs / 1000;
    tv.tv_usec = (timeoutMs % 1000) * 1000;
    const int rc = ::select(0, &readable, nullptr, nullptr, timeoutMs < 0 ? nullptr : &tv);
    if (rc == SOCKET_ERROR) return Fail();
    if (rc == 0) return -2;
    const int want = n > 0x40000000 ? 0x40000000 : static_cast<int>(n);
    const int got = ::recv(ToSocket(s), static_cast<char*>(buffer), want, 0);
    if (got == SOCKET_ERROR) return Fail();
    return got;
}

int GetPeerName(SocketHandle s, SocketAddressV4* peer) {
    sockaddr_in a{};
    int len = sizeof a;
    if (::getpeername(ToSocket(s), reinterpret_cast<sockaddr*>(&a), &len) != 0) return Fail();
    FromNative(a, peer);
    return 0;
}

int GetSockName(SocketHandle s, SocketAddressV4* local) {
    sockaddr_in a{};
    int len = sizeof a;
    if (::getsockname(ToSocket(s), reinterpret_cast<sockaddr*>(&a), &len) != 0) return Fail();
    FromNative(a, local);
    return 0;
}

bool ResolveIPv4(const char* host, std::uint32_t* addressNetOrder) {
    if (host == nullptr) return false;
    if (ParseIPv4(host, addressNetOrder)) return true;
    if (!detail::StartWinsock()) return false;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* res = nullptr;
    if (::getaddrinfo(host, nullptr, &hints, &res) != 0 || res == nullptr) {
        SetLastSocketError(winerr::kWsaHostNotFound);
        return false;
    }
    *addressNetOrder = reinterpret_cast<sockaddr_in*>(res->ai_addr)->sin_addr.s_addr;
    ::freeaddrinfo(res);
    return true;
}

}  // namespace zqm::platform
