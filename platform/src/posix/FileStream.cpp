/*
 * Seeks, measures, reads and syncs stdio streams, with 64-bit offsets and sizes.
 */
#include "platform/FileStream.h"

#include <sys/types.h>
#include <unistd.h>

namespace zqm::platform {

bool SeekStream(std::FILE* stream, std::uint64_t offset) {
    return fseeko(stream, off_t(offset), SEEK_SET) == 0;
}

bool StreamSize(std::FILE* stream, std::uint64_t& size) {
    // Measuring moves the stream to its end and leaves it there, so a later plain read must seek
    // first.
    if (fseeko(stream, 0, SEEK_END) != 0) return false;
    const off_t end = ftello(stream);
    if (end < 0) return false;
    size = std::uint64_t(end);
    return true;
}

bool ReadStreamAt(std::FILE* stream, std::uint64_t offset, void* out, std::size_t size) {
    return SeekStream(stream, offset) && std::fread(out, 1, size, stream) == size;
}

bool SyncStreamToDisk(std::FILE* stream) { return ::fsync(::fileno(stream)) == 0; }

}  // namespace zqm::platform
