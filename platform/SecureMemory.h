#pragma once
// Wiping secrets (passwords, keys) from memory before it is given back, in a
// way the compiler may not drop as a dead store: explicit_bzero here,
// SecureZeroMemory on Windows.
//
// Threads: any; no state.
#include <cstddef>

namespace zqm::platform {

void WipeMemory(void* data, std::size_t size);

}  // namespace zqm::platform
