#pragma once
// Where the agent's configuration files lie. The five files are read through
// paths relative to the current directory:
//   ".\Config\ZQM_Service.ini"       service list (then its console channels)
//   ".\Config\ZQM_Update.ini"        update list
//   ".\Config\ZQM_UpdateServer.ini"  update-server list
//   ".\Config\ZQM_Share.ini"         share list
//   ".\Config\ZQM_Install.ini"       install list
// Files written later are addressed as "%s\%s" of the working directory and
// the same relative path, so they land in the folder the program started in
// even while the current directory is elsewhere.
//
// Threads: any thread once the working directory has been saved (at
// start-up, see agent/app/AgentConfiguration.h); no state of its own.
#include <string>

namespace zqm {

inline constexpr const char* kServiceFile = ".\\Config\\ZQM_Service.ini";
inline constexpr const char* kUpdateFile = ".\\Config\\ZQM_Update.ini";
inline constexpr const char* kUpdateServerFile = ".\\Config\\ZQM_UpdateServer.ini";
inline constexpr const char* kShareFile = ".\\Config\\ZQM_Share.ini";
inline constexpr const char* kInstallFile = ".\\Config\\ZQM_Install.ini";

// "%s\%s" of the working directory and the service file, or the update file:
// where the list commands save their lists. Before the working directory has
// been saved (or when it could not be), the relative path itself.
std::string ServiceFilePath();
std::string UpdateFilePath();

}  // namespace zqm
