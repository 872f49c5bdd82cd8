#include "NamedObjectStore.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace zqm::platform {

namespace {

constexpr off_t kGuardByte = 0;
constexpr off_t kHolderByte = 1;

std::size_t PrefixLength(const std::string& name) {
    for (const char* prefix : {"Global\\", "Local\\"}) {
        const std::size_t n = std::strlen(prefix);
        if (name.compare(0, n, prefix) == 0) return n;
    }
    return 0;
}

std::string ShmBaseName(char kind, const std::string& name) {
    // FNV-1a over the whole name keeps distinct names apart; a readable part
    // helps whoever looks into /dev/shm.
    std::uint64_t hash = 1469598103934665603ull;
    for (unsigned char c : name) {
        hash ^= c;
        hash *= 1099511628211ull;
    }
    std::string readable;
    for (std::size_t i = PrefixLength(name); i < name.size() && readable.size() < 48; ++i) {
        const char c = name[i];
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') || c == '_' || c == '-' || c == '.';
        readable += plain ? c : '_';
    }
    char tail[32];
    std::snprintf(tail, sizeof tail, "-%016llx", static_cast<unsigned long long>(hash));
    return std::string("/zqm-") + kind + "-" + readable + tail;
}

bool SetLock(int fd, short type, off_t start, bool wait) {
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = start;
    fl.l_len = 1;
    for (;;) {
        if (::fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &fl) == 0) return true;
        if (errno != EINTR) return false;
    }
}

// True when some other open file description holds a lock on the byte.
bool OthersHold(int fd, off_t start) {
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = start;
    fl.l_len = 1;
    if (::fcntl(fd, F_OFD_GETLK, &fl) != 0) return true;  // be safe: never wipe on doubt
    return fl.l_type != F_UNLCK;
}

// The lock file may have been removed by a last holder between our open and
// our guard lock; then we hold a lock on a file no one else will find.
bool StillLinked(int fd, const std::string& shmName) {
    struct stat mine {};
    struct stat current {};
    if (::fstat(fd, &mine) != 0 || mine.st_nlink == 0) return false;
    const std::string path = "/dev/shm" + shmName;
    if (::stat(path.c_str(), &current) != 0) return false;
    return mine.st_ino == current.st_ino && mine.st_dev == current.st_dev;
}

}  // namespace

bool IsValidObjectName(const std::string& name) {
    if (name.find('\0') != std::string::npos) return false;
    return name.size() - PrefixLength(name) <= kMaxNamedObjectName;
}

NamedObjectStore::~NamedObjectStore() { Detach(); }

OpenResult NamedObjectStore::Attach(char kind, const std::string& name, std::size_t size,
                                    bool mayCreate, void (*initialise)(void*, void*),
                                    void* context) {
    Detach();
    if (!IsValidObjectName(name)) {
        errno = EINVAL;
        return OpenResult::Failed;
    }
    if (mayCreate && size == 0) {
        errno = EINVAL;
        return OpenResult::Failed;
    }
    const std::string base = ShmBaseName(kind, name);
    const std::string lockName = base + ".lock";

    int lockFd = -1;
    for (;;) {
        lockFd = ::shm_open(lockName.c_str(), O_RDWR | O_CLOEXEC | (mayCreate ? O_CREAT : 0), 0600);
        if (lockFd < 0) return OpenResult::Failed;
        if (!SetLock(lockFd, F_WRLCK, kGuardByte, true)) {
            ::close(lockFd);
            return OpenResult::Failed;
        }
        if (StillLinked(lockFd, lockName)) break;
        ::close(lockFd);  // closing drops our locks; try the file that is there now
    }

    const bool existed = OthersHold(lockFd, kHolderByte);
    int dataFd = -1;
    std::size_t mappedSize = 0;
    if (!existed) {
        if (!mayCreate) {
            ::close(lockFd);
            errno = ENOENT;
            return OpenResult::Failed;
        }
        // No holder left: whatever data lies there is a crashed process's leftover.
        ::shm_unlink(base.c_str());
        dataFd = ::shm_open(base.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (dataFd >= 0 && ::ftruncate(dataFd, static_cast<off_t>(size)) != 0) {
            ::close(dataFd);
            ::shm_unlink(base.c_str());
            dataFd = -1;
        }
        mappedSize = size;
    } else {
        dataFd = ::shm_open(base.c_str(), O_RDWR | O_CLOEXEC, 0600);
        struct stat st {};
        if (dataFd >= 0 && (::fstat(dataFd, &st) != 0 || st.st_size <= 0)) {
            ::close(dataFd);
            dataFd = -1;
        }
        if (dataFd >= 0) mappedSize = static_cast<std::size_t>(st.st_size);
    }
    if (dataFd < 0) {
        const int saved = errno;
        if (!existed) ::shm_unlink(lockName.c_str());
        ::close(lockFd);
        errno = saved;
        return OpenResult::Failed;
    }
    void* data = ::mmap(nullptr, mappedSize, PROT_READ | PROT_WRITE, MAP_SHARED, dataFd, 0);
    ::close(dataFd);
    if (data == MAP_FAILED) {
        const int saved = errno;
        if (!existed) {
            ::shm_unlink(base.c_str());
            ::shm_unlink(lockName.c_str());
        }
        ::close(lockFd);
        errno = saved;
        return OpenResult::Failed;
    }
    if (!existed && initialise != nullptr) initialise(data, context);

    // Become a holder, then let the next attacher or detacher in.
    if (!SetLock(lockFd, F_RDLCK, kHolderByte, false)) {
        const int saved = errno;
        ::munmap(data, mappedSize);
        ::close(lockFd);
        errno = saved;
        return OpenResult::Failed;
    }
    SetLock(lockFd, F_UNLCK, kGuardByte, false);

    m_base = base;
    m_lockFd = lockFd;
    m_data = data;
    m_size = mappedSize;
    return existed ? OpenResult::Opened : OpenResult::Created;
}

void NamedObjectStore::Detach() {
    if (m_lockFd < 0) return;
    const bool guarded = SetLock(m_lockFd, F_WRLCK, kGuardByte, true);
    SetLock(m_lockFd, F_UNLCK, kHolderByte, false);
    if (guarded && !OthersHold(m_lockFd, kHolderByte)) {
        // Last handle: the object ceases to exist, as on Windows.
        ::shm_unlink(m_base.c_str());
        ::shm_unlink((m_base + ".lock").c_str());
    }
    ::munmap(m_data, m_size);
    ::close(m_lockFd);  // also drops the guard lock
    m_lockFd = -1;
    m_data = nullptr;
    m_size = 0;
    m_base.clear();
}

}  // namespace zqm::platform
