#include "platform/Time.h"

#include <windows.h>

namespace zqm::platform {

std::uint32_t TickCount() { return ::GetTickCount(); }

void SleepMs(std::uint32_t milliseconds) { ::Sleep(milliseconds); }

LocalDateTime LocalNow() {
    SYSTEMTIME st{};
    ::GetLocalTime(&st);
    return LocalDateTime{st.wYear,   st.wMonth,  st.wDay,         st.wHour,
                         st.wMinute, st.wSecond, st.wMilliseconds};
}

bool LocalDateTimeFromUnix(std::int64_t unixSeconds, LocalDateTime& out) {
    // 100 ns steps since 1601, the file time of the moment.
    constexpr std::int64_t kEpochDifference = 11644473600LL;
    if (unixSeconds < -kEpochDifference) return false;
    const std::uint64_t ticks = std::uint64_t(unixSeconds + kEpochDifference) * 10000000ULL;
    FILETIME utc{DWORD(ticks), DWORD(ticks >> 32)};
    SYSTEMTIME utcParts{};
    SYSTEMTIME local{};
    if (!::FileTimeToSystemTime(&utc, &utcParts)) return false;
    if (!::SystemTimeToTzSpecificLocalTime(nullptr, &utcParts, &local)) return false;
    out = LocalDateTime{local.wYear,   local.wMonth,  local.wDay, local.wHour,
                        local.wMinute, local.wSecond, 0};
    return true;
}

}  // namespace zqm::platform
