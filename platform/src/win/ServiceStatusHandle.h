#pragma once
// The status handle a service registered with the service control manager
// (RegisterServiceCtrlHandlerEx), kept for the process: ServiceHost sets
// it, ServiceStatusReporter reports through it.
// Threads: set before the service's body runs, read from any thread after.
#include <string>

namespace zqm::platform::detail {

void SetServiceStatusHandle(void* handle, const std::string& serviceName);
void* ServiceStatusHandle();
const std::string& RegisteredServiceName();

}  // namespace zqm::platform::detail
