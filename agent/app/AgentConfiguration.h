#pragma once
// Reading the agent's configuration at start-up, and the paths of the files
// that the agent writes back.
//
// The five files are read through paths relative to the current directory,
// in this order; each missing or unreadable file leaves its list empty:
//   ".\Config\ZQM_Service.ini"       service list (then its console channels)
//   ".\Config\ZQM_Update.ini"        update list
//   ".\Config\ZQM_UpdateServer.ini"  update-server list
//   ".\Config\ZQM_Share.ini"         share list
//   ".\Config\ZQM_Install.ini"       install list
// Files written later are addressed as "%s\%s" of the working directory and
// the same relative path, so they land in the folder the program started in
// even while the current directory is elsewhere.
//
// Threads: main thread, at start-up, before anything else uses the lists.
#include <string>

#include "agent/app/AgentGlobals.h"

namespace zqm {

inline constexpr const char* kServiceFile = ".\\Config\\ZQM_Service.ini";
inline constexpr const char* kUpdateFile = ".\\Config\\ZQM_Update.ini";
inline constexpr const char* kUpdateServerFile = ".\\Config\\ZQM_UpdateServer.ini";
inline constexpr const char* kShareFile = ".\\Config\\ZQM_Share.ini";
inline constexpr const char* kInstallFile = ".\\Config\\ZQM_Install.ini";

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

// "%s\%s" of the working directory and the service file, or the update file:
// where the list commands save their lists. Before the working directory has
// been saved (or when it could not be), the relative path itself.
std::string ServiceFilePath();
std::string UpdateFilePath();

}  // namespace zqm
