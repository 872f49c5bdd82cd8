#include "common/text/SocketErrorText.h"

#include "platform/SystemError.h"

namespace zqm {

namespace {

struct ErrorWords {
    std::uint32_t code;
    const char* words;
};

namespace e = platform::syserr;

constexpr ErrorWords kWords[] = {
    {e::kSuccess, "no error"},
    {e::kNetnameDeleted, "the connection ended"},
    {e::kConnectionAborted, "the connection was aborted"},
    {e::kTimeout, "timed out"},
    {e::kWsaEintr, "interrupted"},
    {e::kWsaEbadf, "bad socket handle"},
    {e::kWsaEacces, "permission denied"},
    {e::kWsaEinval, "invalid argument"},
    {e::kWsaEmfile, "too many open sockets"},
    {e::kWsaEwouldblock, "the operation would block"},
    {e::kWsaEinprogress, "the operation is in progress"},
    {e::kWsaEnotsock, "not a socket"},
    {e::kWsaEmsgsize, "message too long"},
    {e::kWsaEafnosupport, "address family not supported"},
    {e::kWsaEaddrinuse, "the address is in use"},
    {e::kWsaEaddrnotavail, "the address is not one of this machine's"},
    {e::kWsaEnetdown, "the network is down"},
    {e::kWsaEnetunreach, "network unreachable"},
    {e::kWsaEnetreset, "the network dropped the connection"},
    {e::kWsaEconnaborted, "the connection was aborted on this machine"},
    {e::kWsaEconnreset, "connection reset by the peer"},
    {e::kWsaEnobufs, "no buffer space left"},
    {e::kWsaEisconn, "already connected"},
    {e::kWsaEnotconn, "not connected"},
    {e::kWsaEshutdown, "the connection was shut down"},
    {e::kWsaEtimedout, "timed out"},
    {e::kWsaEconnrefused, "connection refused"},
    {e::kWsaEhostunreach, "host unreachable"},
    {10101, "the peer ended the connection"},  // WSAEDISCON
    {11001, "host not found"},                 // WSAHOST_NOT_FOUND
};

}  // namespace

std::string SocketErrorText(std::uint32_t code) {
    const std::string number = std::to_string(code);
    for (const ErrorWords& w : kWords) {
        if (w.code == code) return std::string(w.words) + " (" + number + ")";
    }
    return "socket error " + number;
}

}  // namespace zqm
