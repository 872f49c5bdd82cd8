#pragma once
// The texts the service window shows when an operation fails, by operation
// and result code. Read-only data; any thread.
#include "agent/control/ServiceState.h"

namespace zqm {

enum class ServiceOperation { Install, Uninstall, Start, Stop };

// The message for a non-zero result, or nullptr for 0 (nothing to show).
const char* ServiceFailureMessage(ServiceOperation operation, ServiceState result);

}  // namespace zqm
