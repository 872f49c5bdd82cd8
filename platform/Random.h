#pragma once
// Bytes from the operating system's random source (getrandom on Linux,
// BCryptGenRandom on Windows), for secrets such as access tokens.
// Threads: no state; any thread.
#include <cstddef>

namespace zqm::platform {

// Fills size bytes at out; false when the source cannot give them.
bool FillRandom(void* out, std::size_t size);

}  // namespace zqm::platform
