// Script encodings and GO batches, on text in memory.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "patcher/sql/SqlText.h"

namespace {

using zqm::DetectTextEncoding;
using zqm::SplitBatchesAtGo;

int Detect(const std::string& bytes, std::size_t& offset) {
    return DetectTextEncoding(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(),
                              offset);
}

// An offset of 1 is expected only for text marked FF FE: two bytes, but one 16-bit character. The
// other marks leave it at 0. FF FE followed by two zero bytes must give 3, not 1, so the first two
// bytes alone do not decide. Inputs with zero bytes carry an explicit length, because a plain
// literal would end at the first zero.
TEST(SqlTextTest, DetectTextEncoding) {
    struct Case {
        std::string bytes;
        int encoding;
        std::size_t offset;
    } cases[] = {
        {"", 0, 0},
        {"S", 0, 0},
        {"SELECT 1", 0, 0},
        {std::string("\xFF\xFE"
                     "S\0E\0",
                     6),
         1, 1},
        {std::string("S\0E\0", 4), 1, 0},
        {std::string("SELECT\0 1", 9), 1, 0},  // an 8-bit text with a zero byte
        {std::string("\xFE\xFF\0S", 4), 2, 0},
        {std::string("\xFF\xFE\0\0", 4), 3, 0},
        {std::string("\0\0\xFE\xFF", 4), 4, 0},
        {"\xEF\xBB\xBFSELECT 1", 5, 0},
    };
    for (const Case& c : cases) {
        // Starts at a value no case expects, so a call that leaves the offset unwritten fails.
        std::size_t offset = 99;
        EXPECT_EQ(Detect(c.bytes, offset), c.encoding) << testing::PrintToString(c.bytes);
        EXPECT_EQ(offset, c.offset) << testing::PrintToString(c.bytes);
    }
    std::size_t offset = 99;
    // A null pointer gives 0 even with a nonzero size, and the offset is still reset.
    EXPECT_EQ(DetectTextEncoding(nullptr, 10, offset), 0);
    EXPECT_EQ(offset, 0u);
}

// The batches of a split text, each up to its first zero, the next one two
// characters after that zero.
template <typename Char>
std::vector<std::basic_string<Char>> Batches(const Char* text, int count) {
    // In "A1;\nGO\nA2;\n" the first batch has 4 characters, so its zero stands at index 4, in
    // place of the G, and the next batch starts at index 6, after the O. Nothing checks for the
    // end of the text, so count must be right.
    std::vector<std::basic_string<Char>> out;
    for (int i = 0; i < count; ++i) {
        out.emplace_back(text);
        text += out.back().size() + 2;
    }
    return out;
}

// GO ends a batch only when alone on its line, in either case, with blanks allowed around it. The
// blanks and the line break stay with the neighbouring batches, and a leading GO yields an empty
// first batch.
TEST(SqlTextTest, SplitBatchesAtGo) {
    struct Case {
        std::string text;
        std::vector<std::string> batches;
    } cases[] = {
        {"A1;\nGO\nA2;\nGO\n", {"A1;\n", "\nA2;\n"}},
        {"A1;\nGO\nA2;\nGO\nA333", {"A1;\n", "\nA2;\n", "\nA333"}},
        {"A1;\nGO\nA2;\nGO\nA33", {"A1;\n", "\nA2;\n"}},               // 3 characters: no batch
        {"A1;\nGO\nA2;\nGO\n  \t\r\n x y\r\n", {"A1;\n", "\nA2;\n"}},  // "x y" after blanks: 3
        {"a\r\n go \r\nb\r\n\tGo\t\r\nc\r\ngO", {"a\r\n ", " \r\nb\r\n\t", "\t\r\nc\r\n"}},
        {"x\nGO;\ny\nGO 2\nz\n", {"x\nGO;\ny\nGO 2\nz\n"}},  // neither ends a batch
        {"SELECT 1", {"SELECT 1"}},
        {"GOGO\ngo\n", {"GOGO\n"}},
        {"GO\nSELECT 1\n", {"", "\nSELECT 1\n"}},
        {"   \r\n\t\n", {}},
        {"", {}},
        {"-- LOGO\nX\n", {"-- LOGO\nX\n"}},
    };
    for (const Case& c : cases) {
        // The split writes its zeros into the text, so each width works on its own copy and the
        // case stays intact for the messages.
        std::string ansi = c.text;
        const int count = SplitBatchesAtGo(ansi.data());
        EXPECT_EQ(Batches(ansi.c_str(), count), c.batches) << testing::PrintToString(c.text);

        std::u16string wide(c.text.begin(), c.text.end());
        const int wideCount = SplitBatchesAtGo(wide.data());
        // Stops here on a mismatch, because the loop below indexes the wide batches by the narrow
        // count.
        ASSERT_EQ(wideCount, count) << testing::PrintToString(c.text);
        const auto wideBatches = Batches(wide.c_str(), wideCount);
        for (int i = 0; i < count; ++i)
            EXPECT_EQ(std::string(wideBatches[i].begin(), wideBatches[i].end()), c.batches[i]);
    }
}

}  // namespace
