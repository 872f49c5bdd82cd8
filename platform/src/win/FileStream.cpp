#include "platform/FileStream.h"

#include <io.h>
#include <windows.h>

namespace zqm::platform {

bool SeekStream(std::FILE* stream, std::uint64_t offset) {
    return _fseeki64(stream, static_cast<__int64>(offset), SEEK_SET) == 0;
}

bool StreamSize(std::FILE* stream, std::uint64_t& size) {
    if (_fseeki64(stream, 0, SEEK_END) != 0) return false;
    const __int64 end = _ftelli64(stream);
    if (end < 0) return false;
    size = std::uint64_t(end);
    return true;
}

bool ReadStreamAt(std::FILE* stream, std::uint64_t offset, void* out, std::size_t size) {
    return SeekStream(stream, offset) && std::fread(out, 1, size, stream) == size;
}

bool SyncStreamToDisk(std::FILE* stream) {
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
    return handle != INVALID_HANDLE_VALUE && ::FlushFileBuffers(handle) != 0;
}

}  // namespace zqm::platform
