// zqm_slow_start_service: a service for the service control manager's
// tests. Started by the manager, it reports START_PENDING with a wait hint
// of 3000 ms for 1.5 s, then RUNNING, and on the stop control STOP_PENDING
// for 0.3 s before it ends.
#include <chrono>
#include <thread>

#include "platform/ServiceHost.h"
#include "platform/ServiceStatusRecord.h"

namespace {

int Body(zqm::platform::ServiceHost& host, int, char**) {
    host.Report(zqm::platform::kServiceStartPending, 3000);
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    host.Report(zqm::platform::kServiceRunning, 0);
    host.WaitForStop();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    return 0;
}

}  // namespace

int main(int argc, char** argv) { return zqm::platform::ServiceHost::Run(false, Body, argc, argv); }
