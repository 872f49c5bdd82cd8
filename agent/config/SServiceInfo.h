#pragma once
// SServiceInfo: one entry of the agent's service list (SServiceList).
// Owned by its list slot; used on whichever thread uses the list.
// Owns: its console channel, when one is attached.
#include <cstdint>
#include <memory>

#include "agent/console/SConsoleChannel.h"

namespace zqm {

// Last known run state of a listed service.
constexpr std::int32_t kRunStateStopped = 0;  // stopped or unknown
constexpr std::int32_t kRunStateRunning = 1;  // running or about to run
constexpr std::int32_t kRunStateStopping = 2;

struct SServiceInfo {
    char name[256] = {};  // the service name; the entry's key (case-sensitive)
    char displayName[256] = {};
    char description[256] = {};
    char executablePath[256] = {};  // absolute when added by command
    std::uint8_t installed = 0;     // last known: does the service exist
    std::int32_t runState = kRunStateStopped;
    std::unique_ptr<SConsoleChannel> channel;  // may be absent
};

}  // namespace zqm
