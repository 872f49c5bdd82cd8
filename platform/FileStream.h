#pragma once
// What the C streams (std::FILE) lack for large files and for durable
// writes: offsets past 2 GiB, a positioned read, and a flush to disk.
// Failures return false.
//
// Threads: one thread at a time per stream; no state of its own.
#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace zqm::platform {

// Moves the stream to offset from the file's start.
bool SeekStream(std::FILE* stream, std::uint64_t offset);
// The file's length; the stream is left at its end.
bool StreamSize(std::FILE* stream, std::uint64_t& size);
// Reads exactly size bytes at offset; false on a short read.
bool ReadStreamAt(std::FILE* stream, std::uint64_t offset, void* out, std::size_t size);
// Asks the system to put the file's written content on disk; what the
// stream still buffers is not included (std::fflush first).
bool SyncStreamToDisk(std::FILE* stream);

}  // namespace zqm::platform
