// The service host on Linux: the local service manager starts a service as
// a plain process, so the body runs as a console program.
#include "platform/ServiceHost.h"

#include "platform/StopSignals.h"

namespace zqm::platform {

int ServiceHost::Run(bool, Body body, int argc, char** argv) {
    ServiceHost host(nullptr);
    return body(host, argc, argv);
}

void ServiceHost::Report(std::uint32_t, std::uint32_t) {}

int ServiceHost::WaitForStop() { return WaitForStopSignal(); }

}  // namespace zqm::platform
