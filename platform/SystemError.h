#pragma once
// System error numbers as the kit's texts and results use them: the Windows
// error numbers (ERROR_* and WSAE*). Every POSIX errno value the platform
// layer meets is mapped in ONE table (src/posix/SystemError.cpp), in two
// columns, because Windows reports the same cause with different numbers for
// files and for sockets (a missing permission is 5 for a file, 10013 for a
// socket). Add a row there when a new errno value needs a number.
//
// Threads: stateless; safe from any thread.
#include <cstdint>
#include <string>

namespace zqm::platform {

namespace syserr {
inline constexpr std::uint32_t kSuccess = 0;
inline constexpr std::uint32_t kFileNotFound = 2;          // ERROR_FILE_NOT_FOUND
inline constexpr std::uint32_t kPathNotFound = 3;          // ERROR_PATH_NOT_FOUND
inline constexpr std::uint32_t kTooManyOpenFiles = 4;      // ERROR_TOO_MANY_OPEN_FILES
inline constexpr std::uint32_t kAccessDenied = 5;          // ERROR_ACCESS_DENIED
inline constexpr std::uint32_t kInvalidHandle = 6;         // ERROR_INVALID_HANDLE
inline constexpr std::uint32_t kNotEnoughMemory = 8;       // ERROR_NOT_ENOUGH_MEMORY
inline constexpr std::uint32_t kBadFormat = 11;            // ERROR_BAD_FORMAT
inline constexpr std::uint32_t kWriteProtect = 19;         // ERROR_WRITE_PROTECT
inline constexpr std::uint32_t kSharingViolation = 32;     // ERROR_SHARING_VIOLATION
inline constexpr std::uint32_t kHandleEof = 38;            // ERROR_HANDLE_EOF
inline constexpr std::uint32_t kNotSupported = 50;         // ERROR_NOT_SUPPORTED
inline constexpr std::uint32_t kNetnameDeleted = 64;       // ERROR_NETNAME_DELETED
inline constexpr std::uint32_t kFileExists = 80;           // ERROR_FILE_EXISTS
inline constexpr std::uint32_t kInvalidParameter = 87;     // ERROR_INVALID_PARAMETER
inline constexpr std::uint32_t kBrokenPipe = 109;          // ERROR_BROKEN_PIPE
inline constexpr std::uint32_t kDiskFull = 112;            // ERROR_DISK_FULL
inline constexpr std::uint32_t kInvalidName = 123;         // ERROR_INVALID_NAME
inline constexpr std::uint32_t kDirNotEmpty = 145;         // ERROR_DIR_NOT_EMPTY
inline constexpr std::uint32_t kBusy = 170;                // ERROR_BUSY
inline constexpr std::uint32_t kAlreadyExists = 183;       // ERROR_ALREADY_EXISTS
inline constexpr std::uint32_t kBadExeFormat = 193;        // ERROR_BAD_EXE_FORMAT
inline constexpr std::uint32_t kFilenameTooLong = 206;     // ERROR_FILENAME_EXCED_RANGE
inline constexpr std::uint32_t kWaitTimeout = 258;         // WAIT_TIMEOUT
inline constexpr std::uint32_t kDirectory = 267;           // ERROR_DIRECTORY (not a folder)
inline constexpr std::uint32_t kIoPending = 997;           // ERROR_IO_PENDING
inline constexpr std::uint32_t kConnectionAborted = 1236;  // ERROR_CONNECTION_ABORTED
inline constexpr std::uint32_t kTimeout = 1460;            // ERROR_TIMEOUT
inline constexpr std::uint32_t kWsaEintr = 10004;
inline constexpr std::uint32_t kWsaEbadf = 10009;
inline constexpr std::uint32_t kWsaEacces = 10013;
inline constexpr std::uint32_t kWsaEfault = 10014;
inline constexpr std::uint32_t kWsaEinval = 10022;
inline constexpr std::uint32_t kWsaEmfile = 10024;
inline constexpr std::uint32_t kWsaEwouldblock = 10035;
inline constexpr std::uint32_t kWsaEinprogress = 10036;
inline constexpr std::uint32_t kWsaEalready = 10037;
inline constexpr std::uint32_t kWsaEnotsock = 10038;
inline constexpr std::uint32_t kWsaEmsgsize = 10040;
inline constexpr std::uint32_t kWsaEafnosupport = 10047;
inline constexpr std::uint32_t kWsaEaddrinuse = 10048;
inline constexpr std::uint32_t kWsaEaddrnotavail = 10049;
inline constexpr std::uint32_t kWsaEnetdown = 10050;
inline constexpr std::uint32_t kWsaEnetunreach = 10051;
inline constexpr std::uint32_t kWsaEnetreset = 10052;
inline constexpr std::uint32_t kWsaEconnaborted = 10053;
inline constexpr std::uint32_t kWsaEconnreset = 10054;
inline constexpr std::uint32_t kWsaEnobufs = 10055;
inline constexpr std::uint32_t kWsaEisconn = 10056;
inline constexpr std::uint32_t kWsaEnotconn = 10057;
inline constexpr std::uint32_t kWsaEshutdown = 10058;
inline constexpr std::uint32_t kWsaEtimedout = 10060;
inline constexpr std::uint32_t kWsaEconnrefused = 10061;
inline constexpr std::uint32_t kWsaEhostunreach = 10065;
}  // namespace syserr

// Windows number of an errno value met by a file, folder, process or
// kernel-object call (GetLastError). Unmapped values give 0x20000000 | errno
// (the "customer" bit), so they stay distinguishable and never collide with a
// real Windows number.
std::uint32_t SystemErrorFromErrno(int err);
// Windows number of an errno value met by a socket call (WSAGetLastError);
// unmapped values give 10000 + errno.
std::uint32_t SocketErrorNumberFromErrno(int err);
// SystemErrorFromErrno(errno).
std::uint32_t LastSystemError();

// The system's own text of the last failure, for messages to a person
// (strerror(errno) here, FormatMessage of GetLastError on Windows).
std::string LastSystemErrorText();

}  // namespace zqm::platform
