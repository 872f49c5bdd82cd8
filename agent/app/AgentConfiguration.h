#pragma once
// Reading the agent's configuration at start-up: the five files named in
// agent/config/ConfigPaths.h, in the order listed there; each missing or
// unreadable file leaves its list empty.
//
// Threads: main thread, at start-up, before anything else uses the lists.
#include "agent/app/AgentGlobals.h"
#include "agent/config/ConfigPaths.h"

namespace zqm {

// What each step of the start-up read found. The program goes on whatever it
// says; it is there for a log line and for tests.
struct AgentConfigurationResult {
    bool workingDirectory = false;
    bool services = false;
    bool update = false;
    bool updateServers = false;
    bool shares = false;
    bool install = false;
};

// Saves the working directory, reads the five files into the lists and opens
// the console channel of every listed service (after the service list and
// before the other four files).
AgentConfigurationResult ReadAgentConfiguration(AgentGlobals& globals);

}  // namespace zqm
