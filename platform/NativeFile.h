#pragma once
// NativeFile: one open file, addressed by a path spelled exactly as on disk
// (no separator translation, no case-blind lookup; see platform/Path.h for
// paths written the Windows way). It stands for a descriptor here and a
// file handle on Windows. Closed when the object goes, unless Close came
// first.
//
// Threads: one thread at a time per object. Owns: the descriptor.
#include <cstddef>
#include <cstdint>
#include <string>

namespace zqm::platform {

// What tells one version of a file from another: which file it is, its size
// and when its content and its status last changed.
struct NativeFileVersion {
    std::uint64_t device = 0;
    std::uint64_t file = 0;
    std::uint64_t size = 0;
    std::int64_t writeNanos = 0;
    std::int64_t changeNanos = 0;
    bool operator==(const NativeFileVersion&) const = default;
};

class NativeFile {
public:
    NativeFile() = default;
    ~NativeFile();
    NativeFile(const NativeFile&) = delete;
    NativeFile& operator=(const NativeFile&) = delete;

    // Creates a file that did not exist, for writing. A name that already
    // exists (a file, a folder, a link) makes it fail, and a link there is
    // never followed, so nothing is written through to another file. The
    // permissions are read and write for all, less the creation mask; given
    // POSIX bits (0600 for a private key) are set exactly instead. Windows
    // files take the access of their folder either way.
    bool CreateNew(const std::string& path);
    bool CreateNew(const std::string& path, std::uint32_t exactPermissions);
    // Opens an existing regular file for reading (anything else fails);
    // size receives its length.
    bool OpenForRead(const std::string& path, std::uint64_t& size);
    bool IsOpen() const { return m_fd >= 0; }
    // The open file's version; false when it cannot be read.
    bool Version(NativeFileVersion& out) const;

    // Reads up to size bytes at offset from the file's start, without moving
    // any position: the count read, 0 at the end, -1 on failure.
    std::int64_t ReadAt(void* buffer, std::size_t size, std::uint64_t offset);
    // Writes all size bytes at the current position; false when any cannot
    // be written.
    bool WriteAll(const void* data, std::size_t size);

    // Execute permission in the POSIX bits (owner 0100, group 010, others 01):
    // keptBits are added as they stand, askedBits only for whoever may read
    // the file. Where files carry no execute permission, nothing changes.
    bool AddExecutePermission(std::uint32_t keptBits, std::uint32_t askedBits);
    // Sets the last-write time (seconds since 1970, UTC); the access time
    // keeps its value.
    bool SetLastWriteTime(std::int64_t unixSeconds);

    // False when the file could not be closed cleanly (written data may be
    // lost); the object is closed afterwards either way.
    bool Close();

private:
    int m_fd = -1;
};

}  // namespace zqm::platform
