#pragma once
// Time helpers standing in for the Windows tick count, Sleep and GetLocalTime.
// Thread-safe; no state.
#include <cstdint>

namespace zqm::platform {

// Milliseconds since an arbitrary fixed point, as a 32-bit count that wraps
// after about 49.7 days exactly like GetTickCount: callers compare ticks with
// unsigned subtraction (now - then), which stays right across the wrap.
std::uint32_t TickCount();

// Blocks the calling thread for at least the given number of milliseconds.
void SleepMs(std::uint32_t milliseconds);

// Local calendar time, broken down like SYSTEMTIME (month 1-12, day 1-31).
struct LocalDateTime {
    int year = 0;
    int month = 0;
    int day = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
    int milliseconds = 0;
};

LocalDateTime LocalNow();

// The local calendar time of a moment given in seconds since 1970 (UTC);
// milliseconds are 0. False when the moment cannot be represented.
bool LocalDateTimeFromUnix(std::int64_t unixSeconds, LocalDateTime& out);

}  // namespace zqm::platform
