#pragma once
// ServiceState: the integer result codes of the service control operations
// (SServiceControl). 0 to 4 are outcomes, 5 to 10 the states the two queries
// report. Plain constants; any thread.
#include <cstdint>

namespace zqm {

using ServiceState = std::int32_t;

inline constexpr ServiceState kServiceStateSuccess = 0;
inline constexpr ServiceState kServiceStateFailure = 1;       // queries: not classified
inline constexpr ServiceState kServiceStateNoManager = 2;     // manager cannot be opened
inline constexpr ServiceState kServiceStateNoService = 3;     // no service of that name
inline constexpr ServiceState kServiceStateNoExecutable = 4;  // install: executable missing
inline constexpr ServiceState kServiceStateRunning = 5;
inline constexpr ServiceState kServiceStateStopped = 6;
inline constexpr ServiceState kServiceStatePausedOrPending = 7;
inline constexpr ServiceState kServiceStateStopPending = 8;       // agent query only
inline constexpr ServiceState kServiceStatePausePending = 9;      // agent query only
inline constexpr ServiceState kServiceStateContinuePending = 10;  // agent query only

}  // namespace zqm
