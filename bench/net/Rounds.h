#pragma once
// Rounds: one server's measurements of a row, and their median.
// Threads: the benchmark's thread. Owns: the results added.
#include <algorithm>
#include <vector>

#include "bench/net/LoadClient.h"

namespace bench {

class Rounds {
public:
    void Add(const Result& r) { m_results.push_back(r); }
    // The median by rate (the upper middle of an even count); zero when empty.
    Result Median() const {
        if (m_results.empty()) return Result{};
        std::vector<Result> sorted = m_results;
        std::sort(sorted.begin(), sorted.end(),
                  [](const Result& a, const Result& b) { return a.msgsPerSec < b.msgsPerSec; });
        return sorted[sorted.size() / 2];
    }

private:
    std::vector<Result> m_results;
};

}  // namespace bench
