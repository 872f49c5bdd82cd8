#pragma once
// The status record through which a service reports its own state to the
// local service manager (the counterpart of SetServiceStatus).
//
// The manager creates the service's process with the environment variable
// kServiceStatusFileVariable naming a file in the service database; the
// service writes a ServiceStatusRecord there (ServiceStatusReporter does it)
// and the manager reads it whenever it is asked for the service's state. The
// file is replaced as a whole (write to a temporary file, then rename), so a
// reader never sees half a record. Plain data; no OS types.
#include <cstdint>

namespace zqm::platform {

// Environment variables set for every started service.
inline constexpr const char* kServiceStatusFileVariable = "ZQM_SERVICE_STATUS_FILE";
inline constexpr const char* kServiceNameVariable = "ZQM_SERVICE_NAME";

// Current states, numbered as Windows numbers them (SERVICE_STOPPED ...).
inline constexpr std::uint32_t kServiceStopped = 1;
inline constexpr std::uint32_t kServiceStartPending = 2;
inline constexpr std::uint32_t kServiceStopPending = 3;
inline constexpr std::uint32_t kServiceRunning = 4;
inline constexpr std::uint32_t kServiceContinuePending = 5;
inline constexpr std::uint32_t kServicePausePending = 6;
inline constexpr std::uint32_t kServicePaused = 7;

inline constexpr std::uint32_t kServiceStatusMagic = 0x5353515Au;  // "ZQSS"
inline constexpr std::uint32_t kServiceStatusVersion = 1;

// The bytes of the status file, little-endian as the machine writes them.
struct ServiceStatusRecord {
    std::uint32_t magic = kServiceStatusMagic;
    std::uint32_t version = kServiceStatusVersion;
    std::uint32_t currentState = 0;  // one of the kService* states
    std::uint32_t controlsAccepted = 0;
    std::uint32_t win32ExitCode = 0;
    std::uint32_t checkPoint = 0;
    std::uint32_t waitHint = 0;   // milliseconds
    std::uint32_t processId = 0;  // the reporting process
    std::uint32_t sequence = 0;   // raised by every report of one process
    std::uint32_t reserved = 0;
};
static_assert(sizeof(ServiceStatusRecord) == 40, "the status file layout is fixed");

}  // namespace zqm::platform
