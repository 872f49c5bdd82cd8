#pragma once
// Socket helpers standing in for the Windows Sockets calls the engine makes
// outside the completion port: create, close, options, bind, listen, blocking
// accept, blocking and non-blocking connect, a select-style writability wait,
// host name resolution and peer names.
//
// Every failing call returns -1 (or kInvalidSocket / false) and sets
// LastSocketError() to the Windows number (platform/SocketError.h).
// Threads: any thread. Owns nothing: the caller owns each handle it gets and
// closes it with CloseSocket, which also completes the outstanding
// overlapped operations of a socket bound to a completion port.
//
// Differences from Windows:
// - Handles are file descriptors; a closed handle's number can be reused by
//   the next socket at once, so callers must stop using a handle before it
//   is closed (the engine guards its handle with the connection's lock).
// - SetDontLinger(s, 0) enables lingering with the current linger time
//   (0 unless changed), which makes the close abortive as on Windows.
// - CloseSocket of a listening socket also wakes a thread blocked in Accept
//   on it (Accept then fails with 10004, WSAEINTR).
#include <cstddef>
#include <cstdint>
#include <string>

namespace zqm::platform {

using SocketHandle = int;
inline constexpr SocketHandle kInvalidSocket = -1;

// An IPv4 socket address laid out as the 16-byte sockaddr_in: family, port
// and address in network byte order, eight zero bytes.
struct SocketAddressV4 {
    std::uint16_t family = 0;
    std::uint16_t port = 0;     // network byte order
    std::uint32_t address = 0;  // network byte order
    std::uint8_t zero[8] = {};
};
static_assert(sizeof(SocketAddressV4) == 16, "an IPv4 socket address is 16 bytes");

// Builds an address from a dotted IPv4 text (or "" for any) and a host-order port.
SocketAddressV4 MakeAddress(std::uint32_t addressNetOrder, std::uint16_t portHostOrder);
bool ParseIPv4(const char* text, std::uint32_t* addressNetOrder);
std::string FormatIPv4(std::uint32_t addressNetOrder);
std::uint16_t PortOf(const SocketAddressV4& a);  // host order
std::uint32_t LoopbackAddress();                 // 127.0.0.1, network order

SocketHandle CreateTcpSocket();
// Closes a socket; 0 on success, -1 when the handle was not open.
int CloseSocket(SocketHandle s);

int SetReuseAddress(SocketHandle s, int on);
int SetReceiveBuffer(SocketHandle s, int bytes);
int SetSendBuffer(SocketHandle s, int bytes);
int SetNoDelay(SocketHandle s, int on);
// Reads TCP_NODELAY into *on (nonzero: set).
int GetNoDelay(SocketHandle s, int* on);
int SetDontLinger(SocketHandle s, int on);
int SetNonBlocking(SocketHandle s, bool on);

int Bind(SocketHandle s, const SocketAddressV4& local);
int Listen(SocketHandle s, int backlog);
int MaxListenBacklog();  // SOMAXCONN
// Blocking accept; fills peer when given.
SocketHandle Accept(SocketHandle listening, SocketAddressV4* peer);
// Blocking connect, or on a non-blocking socket -1 with 10035 (WSAEWOULDBLOCK)
// while the connection is being made, as Windows reports it.
int Connect(SocketHandle s, const SocketAddressV4& remote);
// select() for writability: 1 when the socket became writable (connected),
// 0 on time-out or when the connection failed, -1 on a bad handle.
int WaitWritable(SocketHandle s, int timeoutMs);

int GetPeerName(SocketHandle s, SocketAddressV4* peer);
int GetSockName(SocketHandle s, SocketAddressV4* local);

// Blocking stream calls for simple clients (the manager tool, tests).
// SendAll sends every byte: 0, or -1 with the socket error set.
int SendAll(SocketHandle s, const void* data, std::size_t n);
// Waits up to timeoutMs (negative: without limit) for bytes and reads what
// is there, at most n: the count, 0 when the peer closed, -1 on an error
// (socket error set), -2 on time-out.
long ReceiveWithin(SocketHandle s, void* buffer, std::size_t n, int timeoutMs);

// Resolves a host name or dotted address to its first IPv4 address.
bool ResolveIPv4(const char* host, std::uint32_t* addressNetOrder);

}  // namespace zqm::platform
