#include "platform/Time.h"

#include <cerrno>
#include <ctime>

namespace zqm::platform {

std::uint32_t TickCount() {
    timespec ts{};
    // The monotonic clock does not jump when the system time is set. Differences survive the wrap
    // in unsigned arithmetic: from 0xFFFFFFF0 to 0x10 is 32 ms.
    clock_gettime(CLOCK_MONOTONIC, &ts);
    const std::uint64_t ms = static_cast<std::uint64_t>(ts.tv_sec) * 1000u +
                             static_cast<std::uint64_t>(ts.tv_nsec) / 1000000u;
    return static_cast<std::uint32_t>(ms);  // wraps modulo 2^32 like the Windows count
}

void SleepMs(std::uint32_t milliseconds) {
    timespec req{static_cast<time_t>(milliseconds / 1000),
                 static_cast<long>(milliseconds % 1000) * 1000000L};
    // nanosleep writes the remaining time back into req, so a signal does not restart the whole
    // sleep.
    while (nanosleep(&req, &req) == -1 && errno == EINTR) {
    }
}

LocalDateTime LocalNow() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    std::tm tmv{};
    localtime_r(&ts.tv_sec, &tmv);
    LocalDateTime t;
    // tm_year counts from 1900 and tm_mon from 0.
    t.year = tmv.tm_year + 1900;
    t.month = tmv.tm_mon + 1;
    t.day = tmv.tm_mday;
    t.hour = tmv.tm_hour;
    t.minute = tmv.tm_min;
    t.second = tmv.tm_sec;
    t.milliseconds = static_cast<int>(ts.tv_nsec / 1000000L);
    return t;
}

bool LocalDateTimeFromUnix(std::int64_t unixSeconds, LocalDateTime& out) {
    const std::time_t seconds = std::time_t(unixSeconds);
    std::tm parts{};
    if (localtime_r(&seconds, &parts) == nullptr) return false;
    out = LocalDateTime{parts.tm_year + 1900,
                        parts.tm_mon + 1,
                        parts.tm_mday,
                        parts.tm_hour,
                        parts.tm_min,
                        parts.tm_sec,
                        0};
    return true;
}

}  // namespace zqm::platform
