#pragma once
// The command line that starts a new patcher after the patcher's program was
// replaced: "ZQMServer_Patch.exe ", the current and every later package
// (quoted when it holds a blank), then "serverpatchrestart". The program is
// started from the argument vector, never through a shell; the text is what
// the limit of 51999 characters is measured on.
//
// Threads: no state.
#include <string>
#include <vector>

#include "patcher/run/KitPrograms.h"

namespace zqm {

inline constexpr std::size_t kMaxRestartCommandLine = 51999;
inline constexpr const char* kRestartKeyword = "serverpatchrestart";
inline constexpr const char* kStartKeyword = "serverpatch";

// Appends the word, in double quotes when it contains a blank, then one
// blank when asked.
void AppendCommandWord(std::string& commandLine, const std::string& word, bool blankAfter);

struct RestartCommand {
    std::vector<std::string> args;     // program, options, packages, keyword
    std::string text;                  // the same as one command line
    std::vector<std::string> leftOut;  // packages that did not fit the limit
};

// Builds the restart command for the packages (current one first). Packages
// are taken in order while the whole line stays within the limit; the ones
// that would pass it are left out (the caller reports them).
RestartCommand BuildRestartCommand(const std::vector<std::string>& options,
                                   const std::vector<std::string>& packages,
                                   std::size_t limit = kMaxRestartCommandLine);

}  // namespace zqm
