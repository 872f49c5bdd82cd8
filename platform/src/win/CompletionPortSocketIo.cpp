// The overlapped socket operations of the completion port: WSARecv of one
// buffer, gathered WSASend, AcceptEx and GetAcceptExSockaddrs. The system
// queues every completion on the port the socket is bound to, also of an
// operation that completed at once; kCompleteInline is therefore taken as a
// request the port cannot honour, and such a call returns 0 (queued).
// The read-ahead of the Linux port has no twin here: the system buffers
// what the peer sends.
#include <mswsock.h>
#include <windows.h>
#include <winsock2.h>

#include <cstring>

#include "platform/CompletionPort.h"
#include "platform/SocketError.h"
#include "platform/src/win/WinsockStartup.h"

namespace zqm::platform {

static_assert(sizeof(IoBuffer) == sizeof(WSABUF), "IoBuffer is laid out as WSABUF");
static_assert(offsetof(IoBuffer, len) == offsetof(WSABUF, len));
static_assert(offsetof(IoBuffer, buf) == offsetof(WSABUF, buf));
static_assert(kAcceptAddressLength >= sizeof(sockaddr_in) + 16,
              "AcceptEx needs 16 bytes more than the address");

using detail::ToSocket;

namespace {

// The system part of the block is cleared for each operation, as the system
// requires; the rest is the caller's.
OVERLAPPED* Prepare(Overlapped* ov) {
    ov->systemInternal = 0;
    ov->systemInternalHigh = 0;
    ov->systemOffset = 0;
    ov->systemOffsetHigh = 0;
    ov->systemEvent = nullptr;
    ov->internalBytes = 0;
    ov->internalError = 0;
    return reinterpret_cast<OVERLAPPED*>(ov);
}

// 0 when the call completed at once (its completion is queued), -1 with 997
// when pending, -1 with the error otherwise.
int Result(int rc) {
    if (rc == 0) {
        SetLastSocketError(0);
        return 0;
    }
    const int e = ::WSAGetLastError();
    SetLastSocketError(e == WSA_IO_PENDING ? winerr::kIoPending : static_cast<std::uint32_t>(e));
    return -1;
}

}  // namespace

int ReceiveOverlapped(SocketHandle s, IoBuffer* buffer, Overlapped* overlapped, unsigned) {
    if (buffer == nullptr || overlapped == nullptr) {
        SetLastSocketError(winerr::kWsaEfault);
        return -1;
    }
    OVERLAPPED* ov = Prepare(overlapped);
    overlapped->systemFlags = 0;
    static_assert(sizeof overlapped->systemFlags == sizeof(DWORD));
    return Result(::WSARecv(ToSocket(s), reinterpret_cast<WSABUF*>(buffer), 1, nullptr,
                            reinterpret_cast<DWORD*>(&overlapped->systemFlags), ov, nullptr));
}

int SendOverlapped(SocketHandle s, IoBuffer* buffers, std::uint32_t count, Overlapped* overlapped,
                   unsigned) {
    if (buffers == nullptr || overlapped == nullptr || count == 0 || count > kMaxSendBuffers) {
        SetLastSocketError(winerr::kWsaEinval);
        return -1;
    }
    return Result(::WSASend(ToSocket(s), reinterpret_cast<WSABUF*>(buffers), count, nullptr, 0,
                            Prepare(overlapped), nullptr));
}

bool AcceptOverlapped(SocketHandle listening, SocketHandle accepted, void* addressBuffer,
                      Overlapped* overlapped) {
    if (accepted == kInvalidSocket) {
        SetLastSocketError(winerr::kWsaEnotsock);
        return false;
    }
    DWORD received = 0;
    if (::AcceptEx(ToSocket(listening), ToSocket(accepted), addressBuffer, 0, kAcceptAddressLength,
                   kAcceptAddressLength, &received, Prepare(overlapped))) {
        SetLastSocketError(0);
        return true;
    }
    const int e = ::WSAGetLastError();
    if (e == WSA_IO_PENDING) {
        SetLastSocketError(winerr::kIoPending);
        return true;
    }
    SetLastSocketError(static_cast<std::uint32_t>(e));
    return false;
}

void AcceptAddresses(const void* addressBuffer, SocketAddressV4* local, SocketAddressV4* remote) {
    sockaddr* localAddress = nullptr;
    sockaddr* remoteAddress = nullptr;
    int localLength = 0;
    int remoteLength = 0;
    ::GetAcceptExSockaddrs(const_cast<void*>(addressBuffer), 0, kAcceptAddressLength,
                           kAcceptAddressLength, &localAddress, &localLength, &remoteAddress,
                           &remoteLength);
    auto copy = [](const sockaddr* from, int length, SocketAddressV4* to) {
        if (to == nullptr) return;
        *to = SocketAddressV4{};
        if (from != nullptr && length >= static_cast<int>(sizeof(sockaddr_in))) {
            std::memcpy(static_cast<void*>(to), from, sizeof *to);
        }
    };
    copy(localAddress, localLength, local);
    copy(remoteAddress, remoteLength, remote);
}

int UpdateAcceptContext(SocketHandle accepted, SocketHandle listening) {
    if (accepted == kInvalidSocket || listening == kInvalidSocket) {
        SetLastSocketError(winerr::kWsaEnotsock);
        return -1;
    }
    const SOCKET l = ToSocket(listening);
    if (::setsockopt(ToSocket(accepted), SOL_SOCKET, SO_UPDATE_ACCEPT_CONTEXT,
                     reinterpret_cast<const char*>(&l), sizeof l) != 0) {
        SetLastSocketError(static_cast<std::uint32_t>(::WSAGetLastError()));
        return -1;
    }
    return 0;
}

std::uint32_t ReadAheadLeft(const Overlapped*) { return 0; }

bool ReadAheadLoan::Take(SocketHandle) { return false; }

void ReadAheadLoan::GiveBack(std::uint32_t, Overlapped*) {}

std::size_t ReadAheadBuffersHeld() { return 0; }

}  // namespace zqm::platform
