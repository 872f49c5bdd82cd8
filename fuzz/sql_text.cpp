// The SQL script readers: DetectTextEncoding, SplitBatchesAtGo with the walk
// over its batches, and the data-line reader, each run as the patcher runs
// an extracted script (a buffer of the script's size and two zero bytes),
// against a database stand-in that records what would be sent. What must
// hold: the encoding is one of the six and only a UTF-16 byte-order mark
// moves the start; every batch is run once, none holds a GO line and the walk
// stays inside the buffer; a data statement is 5 to 8191 characters, trimmed,
// on one line; every server's transaction ends once. And an 8-bit script
// widened to UTF-16 (with or without a byte-order mark) runs the same texts.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/FuzzCheck.h"
#include "fuzz/support/RecordingDatabase.h"
#include "patcher/db/DatabaseTable.h"
#include "patcher/sql/QueryToDB.h"
#include "patcher/sql/SqlText.h"

namespace {

using zqm::fuzz::RecordedRun;
constexpr const char* kDatabase = "fuzzdb";

struct Outcome {
    bool ran = false;
    int encoding = 0;
    int batchCount = 0;
    RecordedRun run;
};

const zqm::DatabaseTable& Table() {
    static zqm::DatabaseTable table;
    if (table.Groups().empty())
        zqm::AddDatabaseEntry(table, kDatabase, "server", "user", "password");
    return table;
}

bool IsBlank(char16_t c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool HoldsGoLine(const std::u16string& text) {
    std::size_t at = 0;
    while (at <= text.size()) {
        std::size_t end = text.find(u'\n', at);
        if (end == std::u16string::npos) end = text.size();
        std::size_t first = at, last = end;
        while (first < last && IsBlank(text[first])) ++first;
        while (last > first && IsBlank(text[last - 1])) --last;
        if (last - first == 2 && (text[first] | 0x20) == 'g' && (text[first + 1] | 0x20) == 'o')
            return true;
        at = end + 1;
    }
    return false;
}

// One script through the patcher's steps for one server.
Outcome RunScript(const std::uint8_t* bytes, std::size_t size, bool schema) {
    Outcome out;
    if (size < 5) return out;
    std::unique_ptr<std::uint8_t[]> buffer(new std::uint8_t[size + 2]);
    std::memcpy(buffer.get(), bytes, size);
    buffer[size] = buffer[size + 1] = 0;
    zqm::SqlScript script;
    script.data = buffer.get();
    script.size = size;
    script.encoding = zqm::DetectTextEncoding(script.data, size, script.startOffset);
    out.encoding = script.encoding;
    ZQM_FUZZ_CHECK(script.encoding >= zqm::kTextAnsi && script.encoding <= zqm::kTextUtf8Bom,
                   "encoding %d", script.encoding);
    ZQM_FUZZ_CHECK(script.startOffset == 0 ||
                       (script.startOffset == 1 && script.encoding == zqm::kTextUtf16Le &&
                        bytes[0] == 0xFF && bytes[1] == 0xFE),
                   "start offset %zu for encoding %d", script.startOffset, script.encoding);
    if (script.encoding != zqm::kTextAnsi && script.encoding != zqm::kTextUtf16Le) return out;
    if (script.encoding == zqm::kTextAnsi)
        ZQM_FUZZ_CHECK(std::memchr(bytes, 0, size) == nullptr, "8-bit text with a zero byte");
    if (script.encoding == zqm::kTextUtf16Le && (size - script.startOffset * 2) % 2 != 0)
        script.data[size - 1] = 0;

    zqm::fuzz::TheRecordedRun() = RecordedRun{};
    if (schema) {
        if (script.encoding == zqm::kTextUtf16Le)
            script.batchCount = zqm::SplitBatchesAtGo(reinterpret_cast<char16_t*>(script.data) +
                                                      script.startOffset);
        else
            script.batchCount = zqm::SplitBatchesAtGo(reinterpret_cast<char*>(script.data));
        ZQM_FUZZ_CHECK(script.batchCount >= 0, "%d batches", script.batchCount);
        out.batchCount = script.batchCount;
        if (script.batchCount == 0) return out;
        zqm::QueryToDB(Table(), script, kDatabase);
    } else {
        zqm::QueryToDBByLine(Table(), script, kDatabase);
    }
    out.ran = true;
    out.run = zqm::fuzz::TheRecordedRun();
    const RecordedRun& run = out.run;
    ZQM_FUZZ_CHECK(run.connects == 1 && run.commits + run.rollbacks == 1,
                   "%d connects, %d commits, %d roll-backs", run.connects, run.commits,
                   run.rollbacks);
    if (schema) {
        if (run.rollbacks == 0)
            ZQM_FUZZ_CHECK(run.texts.size() == static_cast<std::size_t>(script.batchCount),
                           "%zu of %d batches run", run.texts.size(), script.batchCount);
        for (const std::u16string& batch : run.texts)
            ZQM_FUZZ_CHECK(!HoldsGoLine(batch), "a batch holds a GO line");
    } else {
        for (const std::u16string& s : run.texts) {
            ZQM_FUZZ_CHECK(s.size() >= 5 && s.size() <= zqm::kMaxDataStatement,
                           "statement of %zu characters", s.size());
            ZQM_FUZZ_CHECK(s.find(u'\n') == std::u16string::npos, "statement spans lines");
            ZQM_FUZZ_CHECK(std::u16string(u" =\r\n\t").find(s.front()) == std::u16string::npos,
                           "statement starts with a blank");
            ZQM_FUZZ_CHECK(std::u16string(u"/\\ \r\n\t").find(s.back()) == std::u16string::npos,
                           "statement ends with a blank or slash");
        }
    }
    if (run.rollbacks == 0) {
        for (const std::u16string& s : run.texts)
            ZQM_FUZZ_CHECK(s[0] != u'!', "a failed text did not roll back");
    }
    return out;
}

void CheckWidened(const std::uint8_t* bytes, std::size_t size, bool schema, const Outcome& narrow) {
    const bool mark = size % 2 != 0;
    std::vector<std::uint8_t> wide;
    if (mark) wide.insert(wide.end(), {0xFF, 0xFE});
    for (std::size_t i = 0; i < size; ++i) wide.insert(wide.end(), {bytes[i], 0});
    const Outcome w = RunScript(wide.data(), wide.size(), schema);
    ZQM_FUZZ_CHECK(w.encoding == zqm::kTextUtf16Le, "widened text read as encoding %d", w.encoding);
    ZQM_FUZZ_CHECK(w.batchCount == narrow.batchCount, "%d batches 8-bit, %d widened",
                   narrow.batchCount, w.batchCount);
    ZQM_FUZZ_CHECK(w.ran == narrow.ran && w.run.texts == narrow.run.texts &&
                       w.run.rollbacks == narrow.run.rollbacks,
                   "%s: 8-bit ran %zu texts, widened %zu (or they differ)",
                   schema ? "schema" : "data", narrow.run.texts.size(), w.run.texts.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::size_t offset = 9;
    const int encoding = zqm::DetectTextEncoding(data, size, offset);
    if (size < 2)
        ZQM_FUZZ_CHECK(encoding == zqm::kTextAnsi && offset == 0, "short text as %d", encoding);
    for (bool schema : {true, false}) {
        const Outcome narrow = RunScript(data, size, schema);
        if (narrow.encoding == zqm::kTextAnsi && size >= 5 && size <= 65536)
            CheckWidened(data, size, schema, narrow);
    }
    return 0;
}
