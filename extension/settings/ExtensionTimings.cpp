/*
 * Gives the product pauses unless the environment supplies valid test values.
 */
#include "extension/settings/ExtensionTimings.h"

#include <cstdio>
#include <cstring>

namespace zqm {

ExtensionTimings ExtensionTimings::FromEnvironment(Lookup lookup) {
    ExtensionTimings t;
    const char* flag = lookup("ZQM_EXTSERVER_TEST");
    if (flag == nullptr || std::strcmp(flag, "1") != 0) return t;
    const char* value = lookup("ZQM_EXTSERVER_TEST_TIMINGS");
    if (value == nullptr) return t;
    unsigned start = 0;
    unsigned round = 0;
    char end = 0;
    // The %c catches trailing text: "50,100" converts two items, "50,100x" converts three and is
    // refused.
    if (std::sscanf(value, "%u,%u%c", &start, &round, &end) != 2) return t;
    if (start <= kStartDelayMs) t.startDelayMs = start;
    // Judged apart from the start value: "0,0" drops the start delay but keeps 20000 ms rounds.
    if (round <= kRoundIntervalMs && round > 0) t.roundIntervalMs = round;
    return t;
}

}  // namespace zqm
