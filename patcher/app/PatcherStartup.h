#pragma once
// The patcher's start-up before its window (or its headless run): the
// keyword rule of the command line, the single-instance mutex with its
// 10-second wait, and what the window's initialisation does besides the
// window itself (database list, configuration, sweep of extraction
// temporaries, the command line's packages).
//
// Threads: the patcher's one thread.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "common/named/GlobalObjects.h"
#include "patcher/app/PackageList.h"

namespace zqm {

inline constexpr const char* kSingleInstanceMutex = "ZQMServer_Patch_ChkApp2";
inline constexpr std::uint32_t kSingleInstanceWaitMs = 10000;
inline constexpr std::uint32_t kSingleInstanceRetryMs = 1000;
inline constexpr const char* kHeadlessOption = "--headless";

enum class StartKeyword { None, Patch, Restart };

// The command line as one text: the arguments joined by blanks, each in
// double quotes when it holds a blank (as the starting program would have
// written it).
std::string CommandLineFromArgs(int argc, const char* const* argv);

// Which keyword ends the command line (compared case-sensitively, whole
// keyword against the very end): "serverpatch", "serverpatchrestart" or
// neither (then the process ends silently).
StartKeyword EndKeyword(const std::string& commandLine);

// The package tokens: every argument after the program name (and after
// "--headless" when it comes first), each cut to 1023 characters.
std::vector<std::string> CommandTokens(int argc, const char* const* argv);

// Time source of the single-instance wait (tests give their own).
struct InstanceClock {
    std::function<std::uint32_t()> now;
    std::function<void(std::uint32_t)> sleep;
};
InstanceClock SystemInstanceClock();

// Creates "ZQMServer_Patch_ChkApp2"; while another process holds it, tries
// again every second for 10 seconds (waiting, when given, is called once as
// the wait begins). True when this process holds it (the holder keeps it
// until the process ends).
bool AcquireSingleInstance(GlobalMutexHolder& holder,
                           const InstanceClock& clock = SystemInstanceClock(),
                           const std::function<void()>& waiting = {});

enum class TokenResult { Added, Keyword, NotZip, AlreadyListed };

// A command-line token: the keywords are skipped, a path that is not a
// readable zip or that the list already holds is reported in the pane.
TokenResult AddCommandLinePackage(PackageList& list, const std::string& token);
// A dropped path: folders, paths that are not readable zips and paths the
// list already holds are reported in the pane.
bool AddDroppedPackage(PackageList& list, const std::string& path);

// The window's initialisation apart from the window: loads the database
// list and the patch-info configuration, sweeps extraction temporaries and
// adds the command line's packages. The pane must be attached. Returns the
// number of tokens refused as not being readable zip archives.
int InitPatcherSession(PackageList& list, const std::vector<std::string>& tokens);

}  // namespace zqm
