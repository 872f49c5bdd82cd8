/*
 * Wraps one file descriptor that the object owns, with m_fd at -1 while nothing is open. Creating
 * or opening closes the previous file first, and the destructor closes the last one.
 */
#include "platform/NativeFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

namespace zqm::platform {

NativeFile::~NativeFile() { Close(); }

bool NativeFile::CreateNew(const std::string& path) {
    Close();
    // O_EXCL refuses any existing name, even a dangling link. The process's creation mask takes
    // its bits away from 0666.
    m_fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    return m_fd >= 0;
}

bool NativeFile::CreateNew(const std::string& path, std::uint32_t exactPermissions) {
    if (!CreateNew(path)) return false;
    // fchmod ignores the creation mask, so the bits come out exactly as asked. If it fails, the
    // new file is removed again and errno keeps fchmod's reason.
    if (::fchmod(m_fd, mode_t(exactPermissions & 07777)) == 0) return true;
    const int saved = errno;
    Close();
    ::unlink(path.c_str());
    errno = saved;
    return false;
}

bool NativeFile::OpenForRead(const std::string& path, std::uint64_t& size) {
    Close();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return false;
    }
    m_fd = fd;
    size = std::uint64_t(st.st_size);
    return true;
}

bool NativeFile::Version(NativeFileVersion& out) const {
    struct stat st {};
    if (m_fd < 0 || ::fstat(m_fd, &st) != 0) return false;
    out.device = std::uint64_t(st.st_dev);
    out.file = std::uint64_t(st.st_ino);
    out.size = std::uint64_t(st.st_size);
    out.writeNanos = std::int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    out.changeNanos = std::int64_t(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    return true;
}

std::int64_t NativeFile::ReadAt(void* buffer, std::size_t size, std::uint64_t offset) {
    for (;;) {
        // pread leaves the file position alone. The result may be less than size, is 0 at the end
        // of the file and negative on error.
        const ssize_t n = ::pread(m_fd, buffer, size, off_t(offset));
        if (n < 0 && errno == EINTR) continue;
        return n;
    }
}

bool NativeFile::WriteAll(const void* data, std::size_t size) {
    const auto* cursor = static_cast<const unsigned char*>(data);
    while (size > 0) {
        const ssize_t written = ::write(m_fd, cursor, size);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        cursor += written;
        size -= std::size_t(written);
    }
    return true;
}

bool NativeFile::AddExecutePermission(std::uint32_t keptBits, std::uint32_t askedBits) {
    struct stat st {};
    if (::fstat(m_fd, &st) != 0) return false;
    // The read bits left by the creation mask tell who may execute.
    const mode_t readersMayExecute = (st.st_mode & 0444) >> 2;
    // With mode 0640 the readers give 0110, so asked bits 0111 shrink to 0110 and the file ends as
    // 0750. The kept bits are added without that limit.
    const mode_t executeBits = mode_t(keptBits) | (mode_t(askedBits) & readersMayExecute);
    return ::fchmod(m_fd, (st.st_mode & 07777) | executeBits) == 0;
}

bool NativeFile::SetLastWriteTime(std::int64_t unixSeconds) {
    const timespec times[2] = {{0, UTIME_OMIT}, {std::time_t(unixSeconds), 0}};
    return ::futimens(m_fd, times) == 0;
}

bool NativeFile::Close() {
    if (m_fd < 0) return true;
    const int rc = ::close(m_fd);
    // The number is forgotten even when close reports an error: Linux has released it by then, and
    // a second close could hit a file opened since.
    m_fd = -1;
    return rc == 0;
}

}  // namespace zqm::platform
