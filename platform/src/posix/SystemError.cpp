#include "platform/SystemError.h"

#include <cerrno>
#include <cstring>

namespace zqm::platform {

namespace {

using namespace syserr;

// THE table: errno value, number for files/processes/objects, number for sockets.
// A 0 in a column means "not met in that context": the fallback applies.
struct Row {
    int err;
    std::uint32_t system;
    std::uint32_t socket;
};

// Each errno value should have one row, since Find stops at the first match. EWOULDBLOCK needs
// none: on Linux it equals EAGAIN.
constexpr Row kRows[] = {
    {0, kSuccess, kSuccess},
    {ENOENT, kFileNotFound, 0},
    {ENOTDIR, kPathNotFound, 0},
    {ELOOP, kPathNotFound, 0},
    {EMFILE, kTooManyOpenFiles, kWsaEmfile},
    {ENFILE, kTooManyOpenFiles, kWsaEmfile},
    {EACCES, kAccessDenied, kWsaEacces},
    {EPERM, kAccessDenied, kWsaEacces},
    {EROFS, kWriteProtect, 0},
    {EBADF, kInvalidHandle, kWsaEnotsock},  // a closed handle is "not a socket" on Windows
    {ENOTSOCK, kInvalidHandle, kWsaEnotsock},
    {ENOMEM, kNotEnoughMemory, kWsaEnobufs},
    {ENOBUFS, kNotEnoughMemory, kWsaEnobufs},
    {ENOEXEC, kBadExeFormat, 0},
    {ETXTBSY, kSharingViolation, 0},
    {EBUSY, kBusy, 0},
    {ENOSYS, kNotSupported, 0},
    {EOPNOTSUPP, kNotSupported, 0},
    {EEXIST, kAlreadyExists, 0},
    {EINVAL, kInvalidParameter, kWsaEinval},
    {EFAULT, kInvalidParameter, kWsaEfault},
    {ENOSPC, kDiskFull, 0},
    {EDQUOT, kDiskFull, 0},
    {ENAMETOOLONG, kFilenameTooLong, 0},
    {ENOTEMPTY, kDirNotEmpty, 0},
    {EISDIR, kAccessDenied, 0},  // Windows refuses to open or delete a folder as a file so
    {EXDEV, 17, 0},              // ERROR_NOT_SAME_DEVICE
    {ETIMEDOUT, kTimeout, kWsaEtimedout},
    {EINTR, 995, kWsaEintr},  // ERROR_OPERATION_ABORTED
    {EAGAIN, kIoPending, kWsaEwouldblock},
    {EINPROGRESS, kIoPending, kWsaEinprogress},
    {EALREADY, 0, kWsaEalready},
    {EPIPE, kBrokenPipe, kWsaEconnreset},  // writing after the peer reset
    {EMSGSIZE, 0, kWsaEmsgsize},
    {EAFNOSUPPORT, 0, kWsaEafnosupport},
    {EADDRINUSE, 0, kWsaEaddrinuse},
    {EADDRNOTAVAIL, 0, kWsaEaddrnotavail},
    {ENETDOWN, kNetnameDeleted, kWsaEnetdown},
    {ENETUNREACH, 0, kWsaEnetunreach},
    {ENETRESET, kNetnameDeleted, kWsaEnetreset},
    {ECONNABORTED, kConnectionAborted, kWsaEconnaborted},
    {ECONNRESET, kNetnameDeleted, kWsaEconnreset},
    {EISCONN, 0, kWsaEisconn},
    {ENOTCONN, 0, kWsaEnotconn},
    {ESHUTDOWN, 0, kWsaEshutdown},
    {ECONNREFUSED, 1225, kWsaEconnrefused},  // ERROR_CONNECTION_REFUSED
    {EHOSTUNREACH, 0, kWsaEhostunreach},
    {EHOSTDOWN, 0, kWsaEhostunreach},
};

// Returns null for a value without a row, which the callers treat like a 0 in their column.
const Row* Find(int err) {
    for (const Row& row : kRows) {
        if (row.err == err) return &row;
    }
    return nullptr;
}

}  // namespace

std::uint32_t SystemErrorFromErrno(int err) {
    const Row* row = Find(err);
    // The test for err == 0 lets the success row through, although a 0 in a column otherwise means
    // "no number here".
    if (row != nullptr && (row->system != 0 || err == 0)) return row->system;
    // Bit 29 is the one Windows leaves to applications, so the result cannot be mistaken for a
    // system error, and errno stays readable in the low bits. EISCONN, 106 on Linux, has no system
    // number and gives 0x2000006A.
    return 0x20000000u | static_cast<std::uint32_t>(err);
}

std::uint32_t SocketErrorNumberFromErrno(int err) {
    const Row* row = Find(err);
    if (row != nullptr && (row->socket != 0 || err == 0)) return row->socket;
    // ENOENT, which is 2, has no socket number and gives 10002.
    return 10000u + static_cast<std::uint32_t>(err);
}

std::uint32_t LastSystemError() { return SystemErrorFromErrno(errno); }

std::string LastSystemErrorText() { return std::strerror(errno); }

}  // namespace zqm::platform
