#include "patcher/zip/BufferedZipFile.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "platform/NativeFile.h"

namespace zqm {

namespace {

struct BufferedFile {
    static constexpr std::size_t kWindow = 65536;
    platform::NativeFile file;
    ZPOS64_T size = 0;
    ZPOS64_T position = 0;
    ZPOS64_T windowStart = 0;
    std::size_t windowLength = 0;
    bool failed = false;
    std::vector<unsigned char> window = std::vector<unsigned char>(kWindow);
};

voidpf ZCALLBACK Open(voidpf, const void* filename, int mode) {
    if (filename == nullptr ||
        (mode & ZLIB_FILEFUNC_MODE_READWRITEFILTER) != ZLIB_FILEFUNC_MODE_READ) {
        return nullptr;
    }
    BufferedFile* file = new (std::nothrow) BufferedFile;
    if (file == nullptr) return nullptr;
    std::uint64_t size = 0;
    if (!file->file.OpenForRead(static_cast<const char*>(filename), size)) {
        delete file;
        return nullptr;
    }
    file->size = ZPOS64_T(size);
    return file;
}

uLong ZCALLBACK Read(voidpf, voidpf stream, void* buffer, uLong size) {
    auto* file = static_cast<BufferedFile*>(stream);
    auto* out = static_cast<unsigned char*>(buffer);
    uLong done = 0;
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
        const std::int64_t n =
            file->file.ReadAt(file->window.data(), file->window.size(), file->position);
        if (n <= 0) {
            if (n < 0) file->failed = true;
            break;
        }
        file->windowStart = file->position;
        file->windowLength = std::size_t(n);
    }
    return done;
}

uLong ZCALLBACK Write(voidpf, voidpf, const void*, uLong) { return 0; }

ZPOS64_T ZCALLBACK Tell(voidpf, voidpf stream) {
    return static_cast<BufferedFile*>(stream)->position;
}

long ZCALLBACK Seek(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
    auto* file = static_cast<BufferedFile*>(stream);
    switch (origin) {
        case ZLIB_FILEFUNC_SEEK_SET:
            file->position = offset;
            break;
        case ZLIB_FILEFUNC_SEEK_CUR:
            file->position += offset;
            break;
        case ZLIB_FILEFUNC_SEEK_END:
            file->position = file->size + offset;
            break;
        default:
            return -1;
    }
    return 0;
}

int ZCALLBACK Close(voidpf, voidpf stream) {
    auto* file = static_cast<BufferedFile*>(stream);
    const int rc = file->file.Close() ? 0 : -1;
    delete file;
    return rc;
}

int ZCALLBACK Error(voidpf, voidpf stream) {
    return static_cast<BufferedFile*>(stream)->failed ? 1 : 0;
}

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
