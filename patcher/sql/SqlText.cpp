/*
 * Prepares script text for the query functions: DetectTextEncoding decides the character width,
 * and SplitBatchesAtGo then cuts text of that width in place. Neither allocates; the batches stay
 * in the caller's buffer, separated by zeros.
 */
#include "patcher/sql/SqlText.h"

namespace zqm {

int DetectTextEncoding(const std::uint8_t* buffer, std::size_t size, std::size_t& startOffset) {
    startOffset = 0;
    if (buffer == nullptr || size < 2) return kTextAnsi;
    const std::uint8_t* b = buffer;
    // Tested before UTF-16, whose mark FF FE is also the start of this one.
    if (size >= 4 && b[0] == 0xFF && b[1] == 0xFE && b[2] == 0x00 && b[3] == 0x00)
        return kTextUtf32Le;
    if (size >= 4 && b[0] == 0x00 && b[1] == 0x00 && b[2] == 0xFE && b[3] == 0xFF)
        return kTextUtf32Be;
    if (size >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) return kTextUtf8Bom;
    if (b[0] == 0xFF && b[1] == 0xFE) {
        startOffset = 1;
        return kTextUtf16Le;
    }
    if (b[0] == 0xFE && b[1] == 0xFF) return kTextUtf16Be;
    // Without a mark, a zero byte decides: "S" is 53 00 in UTF-16 little-endian, while plain 8-bit
    // text has none.
    for (std::size_t i = 0; i < size; ++i)
        if (b[i] == 0) return kTextUtf16Le;
    return kTextAnsi;
}

namespace {

template <typename Char>
bool IsBlank(Char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Example: "SELECT 1", "GO", "ab" gives 1, since the rest has under 4 characters; with "EXEC p" as
// the last line it gives 2.
template <typename Char>
int SplitBatches(Char* text) {
    int batches = 0;
    int pendingLines = 0;
    Char* batchStart = text;
    Char* cursor = text;
    while (*cursor != 0) {
        Char* line = cursor;
        while (*cursor != 0 && *cursor != '\n') ++cursor;
        if (*cursor == '\n') ++cursor;
        ++pendingLines;
        Char* first = line;
        Char* last = cursor;
        while (first < last && IsBlank(*first)) ++first;
        while (last > first && IsBlank(last[-1])) --last;
        if (last - first == 2 && (first[0] == 'g' || first[0] == 'G') &&
            (first[1] == 'o' || first[1] == 'O')) {
            // Both letters must become zeros, because RunBatches steps over exactly two
            // characters.
            first[0] = 0;
            first[1] = 0;
            ++batches;
            pendingLines = 0;
            batchStart = cursor;
        }
    }
    if (pendingLines > 0) {
        Char* first = batchStart;
        Char* last = cursor;
        while (first < last && IsBlank(*first)) ++first;
        while (last > first && IsBlank(last[-1])) --last;
        if (last - first >= 4) ++batches;
    }
    return batches;
}

}  // namespace

int SplitBatchesAtGo(char* text) { return SplitBatches(text); }
int SplitBatchesAtGo(char16_t* text) { return SplitBatches(text); }

}  // namespace zqm
