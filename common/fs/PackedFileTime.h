#pragma once
// PackedFileTime: a file's local last-write time packed into 32 bits, as the
// file listings of the management protocol carry it.
//
//   bits 26-31 year - 2000 (modulo 64)   bits 22-25 month (1-12)
//   bits 17-21 day of month              bits 12-16 hour
//   bits  6-11 minute                    bits  0-5  second
//
// Packing computes ((((((year - 16) * 16 + month) * 32 + day) * 32 + hour)
// * 64 + minute) * 64 + second) in 32-bit arithmetic, which gives the same
// bits; decoding adds 2000 to the top six bits. The time of a file whose
// status cannot be read is 0; the share listing uses 0xC0000000 (year 0 and
// every other field 0 packed the same way).
//
// Threads: pure functions and a read-only look at the file system.
#include <cstdint>
#include <string>

#include "platform/Time.h"

namespace zqm {

using PackedFileTime = std::uint32_t;

inline constexpr PackedFileTime kShareListingFileTime = 0xC0000000u;

constexpr PackedFileTime PackFileTime(int year, int month, int day, int hour, int minute,
                                      int second) {
    std::uint32_t v = static_cast<std::uint32_t>(year) - 16u;
    v = v * 16u + static_cast<std::uint32_t>(month);
    v = v * 32u + static_cast<std::uint32_t>(day);
    v = v * 32u + static_cast<std::uint32_t>(hour);
    v = v * 64u + static_cast<std::uint32_t>(minute);
    v = v * 64u + static_cast<std::uint32_t>(second);
    return v;
}

inline PackedFileTime PackFileTime(const platform::LocalDateTime& t) {
    return PackFileTime(t.year, t.month, t.day, t.hour, t.minute, t.second);
}

// The local date and time a packed value stands for (milliseconds 0).
platform::LocalDateTime UnpackFileTime(PackedFileTime packed);

// The packed local last-write time of a file or folder; 0 when its status
// cannot be read.
PackedFileTime PackedFileTimeOf(const std::string& path);

}  // namespace zqm
