#include "platform/NativeFile.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include "WideText.h"

// The descriptor is the C runtime's number for a Win32 file handle
// (_open_osfhandle), so the object keeps the shape it has everywhere; every
// call works on the handle itself.
namespace zqm::platform {

namespace {

HANDLE HandleOf(int fd) { return reinterpret_cast<HANDLE>(_get_osfhandle(fd)); }

int Adopt(HANDLE handle, int flags) {
    if (handle == INVALID_HANDLE_VALUE) return -1;
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), flags);
    if (fd < 0) ::CloseHandle(handle);
    return fd;
}

}  // namespace

NativeFile::~NativeFile() { Close(); }

bool NativeFile::CreateNew(const std::string& path) {
    Close();
    // CREATE_NEW fails on any existing name; FILE_FLAG_OPEN_REPARSE_POINT
    // keeps a link there from being followed.
    const HANDLE handle =
        ::CreateFileW(WidePath(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    m_fd = Adopt(handle, _O_WRONLY | _O_BINARY);
    return m_fd >= 0;
}

bool NativeFile::CreateNew(const std::string& path, std::uint32_t) { return CreateNew(path); }

bool NativeFile::OpenForRead(const std::string& path, std::uint64_t& size) {
    Close();
    const HANDLE handle = ::CreateFileW(WidePath(path).c_str(), GENERIC_READ,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                        nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return false;
    LARGE_INTEGER length{};
    if (::GetFileType(handle) != FILE_TYPE_DISK || !::GetFileSizeEx(handle, &length)) {
        ::CloseHandle(handle);
        ::SetLastError(ERROR_ACCESS_DENIED);
        return false;
    }
    m_fd = Adopt(handle, _O_RDONLY | _O_BINARY);
    if (m_fd < 0) return false;
    size = std::uint64_t(length.QuadPart);
    return true;
}

bool NativeFile::Version(NativeFileVersion& out) const {
    if (m_fd < 0) return false;
    const HANDLE handle = HandleOf(m_fd);
    BY_HANDLE_FILE_INFORMATION info{};
    FILE_BASIC_INFO basic{};
    if (!::GetFileInformationByHandle(handle, &info) ||
        !::GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic)) {
        return false;
    }
    out.device = info.dwVolumeSerialNumber;
    out.file = (std::uint64_t(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    out.size = (std::uint64_t(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    // File times count 100 ns steps; only equality matters here.
    out.writeNanos = std::int64_t(basic.LastWriteTime.QuadPart) * 100;
    out.changeNanos = std::int64_t(basic.ChangeTime.QuadPart) * 100;
    return true;
}

std::int64_t NativeFile::ReadAt(void* buffer, std::size_t size, std::uint64_t offset) {
    OVERLAPPED at{};
    at.Offset = DWORD(offset);
    at.OffsetHigh = DWORD(offset >> 32);
    DWORD read = 0;
    const DWORD wanted = size > 0x40000000u ? 0x40000000u : DWORD(size);
    if (!::ReadFile(HandleOf(m_fd), buffer, wanted, &read, &at)) {
        return ::GetLastError() == ERROR_HANDLE_EOF ? 0 : -1;
    }
    return std::int64_t(read);
}

bool NativeFile::WriteAll(const void* data, std::size_t size) {
    const auto* cursor = static_cast<const unsigned char*>(data);
    while (size > 0) {
        const DWORD chunk = size > 0x40000000u ? 0x40000000u : DWORD(size);
        DWORD written = 0;
        if (!::WriteFile(HandleOf(m_fd), cursor, chunk, &written, nullptr) || written == 0) {
            return false;
        }
        cursor += written;
        size -= written;
    }
    return true;
}

bool NativeFile::AddExecutePermission(std::uint32_t, std::uint32_t) {
    return true;  // Windows files carry no execute permission
}

bool NativeFile::SetLastWriteTime(std::int64_t unixSeconds) {
    constexpr std::int64_t kEpochDifference = 11644473600LL;
    const std::uint64_t ticks = std::uint64_t(unixSeconds + kEpochDifference) * 10000000ULL;
    const FILETIME time{DWORD(ticks), DWORD(ticks >> 32)};
    return ::SetFileTime(HandleOf(m_fd), nullptr, nullptr, &time) != 0;
}

bool NativeFile::Close() {
    if (m_fd < 0) return true;
    const int rc = _close(m_fd);
    m_fd = -1;
    return rc == 0;
}

}  // namespace zqm::platform
