#pragma once
// The frame the network benchmark's clients send, and its clock.
#include <chrono>
#include <cstddef>
#include <vector>

namespace bench {

using Clock = std::chrono::steady_clock;

inline double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// A frame of frameSize bytes: its length and the type 0x501 as two 16-bit
// words in host order, then 'x' filler.
std::vector<char> Frame(std::size_t frameSize);

}  // namespace bench
