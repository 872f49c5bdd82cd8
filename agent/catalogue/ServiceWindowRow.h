#pragma once
// The service window's fixed table of eight services: the agent service and
// the seven game servers. Program data: nothing loads or saves it; only the
// cached state changes, on the window's (main) thread.
#include <cstdint>

namespace zqm {

struct ServiceWindowRow {
    std::int32_t cachedState;  // last state shown (a ServiceState code); starts at 2
    std::int32_t startType;    // passed to the service manager on install
    char key[256];             // the service name
    char executable[256];      // relative to the working directory
    char displayName[256];     // display name and description
};

constexpr int kServiceWindowRowCount = 8;
constexpr std::int32_t kStartTypeAutomatic = 2;
constexpr std::int32_t kStartTypeOnDemand = 3;

// The program's one table, in window order.
extern ServiceWindowRow g_ServiceWindowRows[kServiceWindowRowCount];

}  // namespace zqm
