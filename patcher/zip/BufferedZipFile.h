#pragma once
// The file functions minizip reads a patch package through: positioned
// reads (pread) behind a 64 KB window, so that the many small reads and
// seeks of walking an archive's directory cost no system call each. Seeks
// only move the position; nothing is written.
//
// Threads: a stream is used by one thread at a time.
#include <minizip/ioapi.h>

namespace zqm {

// Fills the functions for unzOpen2_64 (read-only).
void FillBufferedZipFileFunctions(zlib_filefunc64_def* functions);

}  // namespace zqm
