#pragma once
// Random bytes from the system's cryptographic source (getrandom here,
// BCryptGenRandom on Windows), for keys and padding.
//
// Threads: any; no state.
#include <cstddef>

namespace zqm::platform {

// Fills size bytes; false when the system gave none.
bool SystemRandomBytes(void* data, std::size_t size);

}  // namespace zqm::platform
