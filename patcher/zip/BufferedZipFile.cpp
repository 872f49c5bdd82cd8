/*
 * Hands minizip a table of callbacks for reading an archive. Open creates a heap-allocated
 * BufferedFile, which minizip passes back to the other callbacks as the stream until Close frees
 * it. Seek changes only the position; Read then compares that position with the window and refills
 * the window through pread when it lies outside. Since pread takes its own offset, the
 * descriptor's file offset plays no part.
 */
#include "patcher/zip/BufferedZipFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <vector>

namespace zqm {

namespace {

// The window holds the file's bytes from windowStart up to, but not including, windowStart +
// windowLength. A length of 0 contains no position, so the first read has to fill it.
struct BufferedFile {
    static constexpr std::size_t kWindow = 65536;
    int fd = -1;
    ZPOS64_T size = 0;
    ZPOS64_T position = 0;
    ZPOS64_T windowStart = 0;
    std::size_t windowLength = 0;
    bool failed = false;
    std::vector<unsigned char> window = std::vector<unsigned char>(kWindow);
};

voidpf ZCALLBACK Open(voidpf, const void* filename, int mode) {
    // The mask ignores the other mode bits, and a mode that includes writing does not equal plain
    // read and is refused.
    if (filename == nullptr || (mode & ZLIB_FILEFUNC_MODE_READWRITEFILTER) != ZLIB_FILEFUNC_MODE_READ) {
        return nullptr;
    }
    const int fd = ::open(static_cast<const char*>(filename), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat st{};
    BufferedFile* file = nullptr;
    // Pipes and devices are refused, because Read and seeks from the end rely on st_size.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) file = new (std::nothrow) BufferedFile;
    if (file == nullptr) {
        ::close(fd);
        return nullptr;
    }
    file->fd = fd;
    file->size = ZPOS64_T(st.st_size);
    return file;
}

uLong ZCALLBACK Read(voidpf, voidpf stream, void* buffer, uLong size) {
    auto* file = static_cast<BufferedFile*>(stream);
    auto* out = static_cast<unsigned char*>(buffer);
    uLong done = 0;
    // A read may span windows: 10 bytes at position 65530 of a longer file, with the window at 0,
    // copy 6 bytes, refill from 65536 and copy the remaining 4.
    while (done < size && file->position < file->size) {
        const ZPOS64_T windowEnd = file->windowStart + file->windowLength;
        if (file->position >= file->windowStart && file->position < windowEnd) {
            const std::size_t offset = std::size_t(file->position - file->windowStart);
            const std::size_t n = std::min<std::size_t>(size - done, file->windowLength - offset);
            std::memcpy(out + done, file->window.data() + offset, n);
            done += uLong(n);
            file->position += n;
            continue;
        }
        const ssize_t n = ::pread(file->fd, file->window.data(), file->window.size(), off_t(file->position));
        if (n < 0 && errno == EINTR) continue;
        // Zero bytes before the recorded size means that the file has shrunk: the read ends short,
        // and only a real error sets the flag that Error reports.
        if (n <= 0) {
            if (n < 0) file->failed = true;
            break;
        }
        // The window starts exactly at the position, so the next pass is sure to find it inside.
        file->windowStart = file->position;
        file->windowLength = std::size_t(n);
    }
    return done;
}

uLong ZCALLBACK Write(voidpf, voidpf, const void*, uLong) { return 0; }

ZPOS64_T ZCALLBACK Tell(voidpf, voidpf stream) { return static_cast<BufferedFile*>(stream)->position; }

long ZCALLBACK Seek(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
    auto* file = static_cast<BufferedFile*>(stream);
    // A position past the end is accepted here; Read then returns 0.
    switch (origin) {
    case ZLIB_FILEFUNC_SEEK_SET: file->position = offset; break;
    case ZLIB_FILEFUNC_SEEK_CUR: file->position += offset; break;
    case ZLIB_FILEFUNC_SEEK_END: file->position = file->size + offset; break;
    default: return -1;
    }
    return 0;
}

int ZCALLBACK Close(voidpf, voidpf stream) {
    auto* file = static_cast<BufferedFile*>(stream);
    const int rc = ::close(file->fd);
    delete file;
    return rc;
}

int ZCALLBACK Error(voidpf, voidpf stream) { return static_cast<BufferedFile*>(stream)->failed ? 1 : 0; }

}  // namespace

void FillBufferedZipFileFunctions(zlib_filefunc64_def* functions) {
    functions->zopen64_file = Open;
    functions->zread_file = Read;
    functions->zwrite_file = Write;
    functions->ztell64_file = Tell;
    functions->zseek64_file = Seek;
    functions->zclose_file = Close;
    functions->zerror_file = Error;
    functions->opaque = nullptr;
}

}  // namespace zqm
