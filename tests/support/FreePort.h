#pragma once
// A TCP port on 127.0.0.1 that was free a moment ago (the system's choice
// for a bound, unlistened socket); 0 when none could be had. Another process
// may take it in between: callers that start a server on it retry.
#include <cstdint>

namespace zqm::test {

std::uint16_t FreePort();

}  // namespace zqm::test
