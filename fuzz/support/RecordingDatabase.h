#pragma once
// A stand-in for SDatabase in the sql_text target: it connects to nothing
// and records every text that the SQL steps run, so the batch and line
// readers can be fuzzed without a database. A statement that starts with
// "!" fails, so that the roll-back paths run too.
#include <string>
#include <vector>

namespace zqm::fuzz {

struct RecordedRun {
    std::vector<std::u16string> texts;  // 8-bit texts widened byte by byte
    int connects = 0;
    int commits = 0;
    int rollbacks = 0;
};

RecordedRun& TheRecordedRun();

}  // namespace zqm::fuzz
