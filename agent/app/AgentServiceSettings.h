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
//   LogDisconnects         0 or 1; 1 writes two lines to the log for every
//                          connection that ends: "SAgent::Disconnect:
//                          (reason, error)" and its traffic line
//                          "T=..., RC=..., SB=..."             0
//   FetchSessions          connections an update run fetches a listing's
//                          files over, 1 to 16 (1: one connection for
//                          listings and files alike)           1
//   SpinWaitMicros         how long, 0 to 100000 microseconds, a worker
//                          and the dispatcher look again for work before
//                          they sleep; 0: they never spin. Without the key
//                          the agent decides from the processors it may
//                          run on: the dispatcher spins 200 on 2 or more,
//                          the workers 200 on 4 or more, and 0 on fewer
//                          (there their spin takes the processor that the
//                          manager or the game server needs to answer)
//                                                              (by machine)
// A file that does not exist gives the defaults, unless the operator named
// it (--config): then it is an error naming the file. A value that is not
// what its key takes is an error naming the file, the key and the value; a
// key that is none of the above is ignored with a warning naming it (a
// misspelt "Prot=40950" would otherwise leave the default port in force
// without a word).
//
// Threads: main thread at start-up. Owns nothing.
#include <string>
#include <vector>

#include "net/engine/SEngine.h"

namespace zqm {

inline constexpr const char* kAgentSettingsFile = ".\\Config\\ZQM_Agent.ini";
inline constexpr const char* kAgentSettingsSection = "Agent";
inline constexpr const char* kDefaultAgentLog = "Log\\ZQM_Agent.log";
inline constexpr long kMaxSpinWaitMicros = 100000;

// The engine settings of the agent service with the defaults above.
SEngineSettings DefaultAgentServiceSettings();

// Reads path over the defaults into *settings. False with a one-line
// description in *error when a value is bad, the file exists and cannot be
// read, or mustExist is set and there is no such file; *settings is then
// unspecified. One line per unknown key of [Agent] is added to *warnings
// (when given). FetchSessions goes to *fetchSessions (when given), which
// keeps its value when the file has no such key.
bool LoadAgentServiceSettings(const std::string& path, SEngineSettings* settings,
                              std::string* error, bool mustExist = false,
                              std::vector<std::string>* warnings = nullptr,
                              int* fetchSessions = nullptr);

}  // namespace zqm
