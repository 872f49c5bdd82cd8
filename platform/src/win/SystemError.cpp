#include "platform/SystemError.h"

#include <windows.h>

#include <cerrno>

// On Windows the Win32 and Winsock numbers are the kit's numbers themselves:
// GetLastError and WSAGetLastError need no table. The errno values that the
// C runtime sets (fopen and the like) are mapped the way the runtime's own
// table maps Win32 numbers to them, in reverse.
namespace zqm::platform {

namespace {

using namespace syserr;

struct Row {
    int err;
    std::uint32_t system;
    std::uint32_t socket;
};

constexpr Row kRows[] = {
    {0, kSuccess, kSuccess},
    {ENOENT, kFileNotFound, 0},
    {ENOTDIR, kPathNotFound, 0},
    {EMFILE, kTooManyOpenFiles, kWsaEmfile},
    {EACCES, kAccessDenied, kWsaEacces},
    {EPERM, kAccessDenied, kWsaEacces},
    {EROFS, kWriteProtect, 0},
    {EBADF, kInvalidHandle, kWsaEnotsock},
    {ENOMEM, kNotEnoughMemory, kWsaEnobufs},
    {ENOEXEC, kBadExeFormat, 0},
    {EBUSY, kBusy, 0},
    {EEXIST, kAlreadyExists, 0},
    {EINVAL, kInvalidParameter, kWsaEinval},
    {ENOSPC, kDiskFull, 0},
    {ENAMETOOLONG, kFilenameTooLong, 0},
    {ENOTEMPTY, kDirNotEmpty, 0},
    {EXDEV, 17, 0},  // ERROR_NOT_SAME_DEVICE
    {EINTR, 995, kWsaEintr},
    {EAGAIN, kIoPending, kWsaEwouldblock},
    {EPIPE, kBrokenPipe, kWsaEconnreset},
};

const Row* Find(int err) {
    for (const Row& row : kRows) {
        if (row.err == err) return &row;
    }
    return nullptr;
}

}  // namespace

std::uint32_t SystemErrorFromErrno(int err) {
    const Row* row = Find(err);
    if (row != nullptr && (row->system != 0 || err == 0)) return row->system;
    return 0x20000000u | static_cast<std::uint32_t>(err);
}

std::uint32_t SocketErrorNumberFromErrno(int err) {
    const Row* row = Find(err);
    if (row != nullptr && (row->socket != 0 || err == 0)) return row->socket;
    return 10000u + static_cast<std::uint32_t>(err);
}

std::uint32_t LastSystemError() { return ::GetLastError(); }

std::string LastSystemErrorText() {
    const DWORD error = ::GetLastError();
    char* text = nullptr;
    const DWORD n = ::FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, error, 0, reinterpret_cast<char*>(&text), 0, nullptr);
    std::string out = n != 0 && text != nullptr ? std::string(text, n) : std::string();
    if (text != nullptr) ::LocalFree(text);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == '.'))
        out.pop_back();
    return out.empty() ? "error " + std::to_string(error) : out;
}

}  // namespace zqm::platform
