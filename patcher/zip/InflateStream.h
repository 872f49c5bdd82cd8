#pragma once
// InflateStream: one zlib inflate state (raw deflate) kept from item to
// item and reset for each, so that reading many small items does not set up
// and free zlib's state and window every time (which made the heap grow and
// shrink at every item).
//
// Threads: one thread at a time. Owns: the zlib state.
#include <zlib.h>

namespace zqm {

class InflateStream {
public:
    InflateStream() = default;
    ~InflateStream() {
        if (m_ready) inflateEnd(&m_stream);
    }
    InflateStream(const InflateStream&) = delete;
    InflateStream& operator=(const InflateStream&) = delete;

    // The state, reset for a new item; nullptr when zlib has no memory for it.
    z_stream* Reset() {
        if (m_ready) {
            if (inflateReset(&m_stream) != Z_OK) return nullptr;
            // inflateReset keeps the buffer counts of the item before: an
            // unread rest of its input, or the spill byte past its declared
            // size, would count for the next item's buffers, and zlib would
            // read or write past their ends.
            m_stream.next_in = nullptr;
            m_stream.avail_in = 0;
            m_stream.next_out = nullptr;
            m_stream.avail_out = 0;
            return &m_stream;
        }
        m_stream = z_stream{};
        m_ready = inflateInit2(&m_stream, -MAX_WBITS) == Z_OK;
        return m_ready ? &m_stream : nullptr;
    }

private:
    z_stream m_stream{};
    bool m_ready = false;
};

}  // namespace zqm
