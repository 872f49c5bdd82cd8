/*
 * Builds a test frame in memory; frameSize must lie between 4 and 65535 to hold both words and fit
 * the length.
 */
#include "bench/net/BenchFrame.h"

#include <cstdint>
#include <cstring>

namespace bench {

std::vector<char> Frame(std::size_t frameSize) {
    std::vector<char> f(frameSize, 'x');
    const auto n = static_cast<std::uint16_t>(frameSize);
    std::memcpy(f.data(), &n, 2);
    const std::uint16_t type = 0x501;
    std::memcpy(f.data() + 2, &type, 2);
    return f;
}

}  // namespace bench
