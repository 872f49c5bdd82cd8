#pragma once
// Text handling of the SQL scripts: the encoding of an extracted script and
// the cutting of a schema script into batches at its GO lines.
//
// Threads: any; no state.
#include <cstddef>
#include <cstdint>

namespace zqm {

// Encoding of a script: 0 and 1 are run, every other value is refused.
enum TextEncoding : int {
    kTextAnsi = 0,     // 8-bit text in the system code page
    kTextUtf16Le = 1,  // UTF-16 little-endian, with or without a byte-order mark
    kTextUtf16Be = 2,  // refused
    kTextUtf32Le = 3,  // refused
    kTextUtf32Be = 4,  // refused
    kTextUtf8Bom = 5,  // UTF-8 with a byte-order mark, refused
};

// The encoding of size bytes; startOffset gets the characters to skip before
// the text (1 after a UTF-16 byte-order mark, else 0). A buffer of fewer than
// two bytes is 8-bit; an 8-bit text holding a zero byte is taken as UTF-16.
int DetectTextEncoding(const std::uint8_t* buffer, std::size_t size, std::size_t& startOffset);

// Cuts a zero-terminated text into batches in place: every GO line (after
// blanks, CR and LF are dropped at both ends, exactly "go" in any case) has
// its two letters overwritten with zeros and ends a batch; the text after
// the last GO line is a batch when, blanks dropped at both ends, it holds at
// least 4 characters. Returns the number of batches. Batch k+1 starts two
// characters after the first zero that ends batch k.
int SplitBatchesAtGo(char* text);
int SplitBatchesAtGo(char16_t* text);

}  // namespace zqm
