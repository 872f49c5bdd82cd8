#pragma once
// The settings of the agent service ZQM_Agent, read from its profile file
// (".\Config\ZQM_Agent.ini" in the server folder). Every key is optional and
// lives in the section [Agent]:
//   ListenAddress          dotted IPv4 address to listen on   127.0.0.1
//   Port                   TCP port, 0 for any free one        40900
//   Allow                  addresses admitted, separated by blanks or
//                          commas; "*" admits every address not denied
//                                                              127.0.0.1
//   Deny                   addresses refused                   (none)
//   PerAddressLimit        connections per address, 0 = no limit   0
//   Workers                worker threads, 1 to 256            2
//   MaxPendingSends        sends in flight per connection, 1 to 1024   4
//   NotifySendCompletion   0 or 1 (file serving needs 1)       1
//   CoalesceSends          0 or 1 (1: small answers wait for the
//                          200 ms flush)                       0
//   CoalesceDispatch       0 or 1                              1
//   LogFile                the engine log, relative to the server folder;
//                          empty for none                      Log\ZQM_Agent.log
// A file that does not exist gives the defaults. A value that is not what
// its key takes is an error naming the file, the key and the value.
//
// Threads: main thread at start-up. Owns nothing.
#include <string>

#include "net/engine/SEngine.h"

namespace zqm {

inline constexpr const char* kAgentSettingsFile = ".\\Config\\ZQM_Agent.ini";
inline constexpr const char* kAgentSettingsSection = "Agent";
inline constexpr const char* kDefaultAgentLog = "Log\\ZQM_Agent.log";

// The engine settings of the agent service with the defaults above.
SEngineSettings DefaultAgentServiceSettings();

// Reads path over the defaults into *settings. False with a one-line
// description in *error when a value is bad (or the file exists and cannot
// be read); *settings is then unspecified.
bool LoadAgentServiceSettings(const std::string& path, SEngineSettings* settings, std::string* error);

}  // namespace zqm
