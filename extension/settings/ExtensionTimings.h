#pragma once
// ExtensionTimings: the pauses of the extension's thread. The product values
// are fixed: 10000 ms between start-up and opening the database, 20000 ms
// between name-colour rounds.
//
// TEST-ONLY: when the environment holds ZQM_EXTSERVER_TEST=1, the variable
// ZQM_EXTSERVER_TEST_TIMINGS="<start ms>,<round ms>" replaces both values
// (each at most the product value), so tests need not wait 10 and 20 seconds.
// Nothing else reads these variables; deployments never set them.
//
// Threads: FromEnvironment is called once by the extension's thread.
#include <cstdint>

namespace zqm {

struct ExtensionTimings {
    static constexpr std::uint32_t kStartDelayMs = 10000;
    static constexpr std::uint32_t kRoundIntervalMs = 20000;

    std::uint32_t startDelayMs = kStartDelayMs;
    std::uint32_t roundIntervalMs = kRoundIntervalMs;

    // getenv-like lookup, injectable for tests of this function.
    using Lookup = const char* (*)(const char* name);
    static ExtensionTimings FromEnvironment(Lookup lookup);
};

}  // namespace zqm
