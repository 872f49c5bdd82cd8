#pragma once
// UnzipBuffer: the one growable buffer into which the patcher extracts items
// that it reads in memory (its own configuration, SQL scripts).
//
// Asked for n bytes it reallocates only when n exceeds its capacity (the new
// allocation holds n + 2 bytes) and always sets the two bytes after the n
// data bytes to zero, so the content ends as single-byte and as two-byte
// text. Released after each use.
//
// Threads: the patcher's one thread only.
// Owns: its allocation.
#include <cstddef>

namespace zqm {

class UnzipBuffer {
public:
    // Largest request: n + 2 must stay within a signed 32-bit size.
    static constexpr std::size_t kMaxRequest = 0x7FFFFFFF - 2;

    UnzipBuffer() = default;
    ~UnzipBuffer() { Release(); }
    UnzipBuffer(const UnzipBuffer&) = delete;
    UnzipBuffer& operator=(const UnzipBuffer&) = delete;

    // Makes room for n data bytes and zeroes the two after them; false when
    // the memory cannot be had (the buffer then holds nothing).
    bool Request(std::size_t n);
    void Release();

    unsigned char* Data() { return m_data; }
    const char* Text() const { return reinterpret_cast<const char*>(m_data); }
    std::size_t Size() const { return m_size; }
    std::size_t Capacity() const { return m_capacity; }

private:
    unsigned char* m_data = nullptr;
    std::size_t m_size = 0;
    std::size_t m_capacity = 0;
};

// The process's one extraction buffer.
UnzipBuffer& TheUnzipBuffer();

}  // namespace zqm
