#pragma once
// Starting programs, standing in for CreateProcess without waiting.
//
// A program is started from an argument vector with posix_spawn, never
// through a shell, so no argument can change what runs. A command line is
// split into arguments by the Windows rules (CommandLineToArgvW): spaces and
// tabs separate, double quotes group, 2n backslashes before a quote give n
// backslashes and a quote that groups, 2n+1 give n backslashes and a literal
// quote; "" inside quotes is a literal quote; the first argument (the
// program) ends at the next quote or blank with no backslash rules.
//
// Program lookup: a program named with a folder ("bin\zq_game.exe") is taken
// relative to the current directory (separators and case as in Path.h); a
// program named without a folder is looked up beside the starting program,
// then in the current directory, then in each folder of PATH. A name ending in
// ".exe" that is not found as it stands is also looked up without that suffix,
// since programs here carry no suffix.
//
// Threads: any thread. Owns nothing once the call returns: a started program
// runs on its own; its exit is collected by a reaper thread unless the
// caller asked to wait for it (StartOptions::waitable).
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zqm::platform {

std::vector<std::string> SplitCommandLine(std::string_view commandLine);

// The command line that SplitCommandLine (and a Windows program's own
// CommandLineToArgvW) splits back into exactly these arguments: the program
// in quotes, every other argument quoted when it is empty or holds a blank
// or a quote, with the backslashes before a quote doubled.
std::string JoinCommandLine(const std::vector<std::string>& args);

// The full path of the running program ("" when unknown).
std::string ExecutablePath();

// Finds the program file by the lookup rules above; false when none is an
// executable file.
bool FindProgram(const std::string& program, std::string& path);

struct StartOptions {
    // Folder the program starts in ("" keeps the current directory).
    std::string workingDirectory;
    // true: the caller collects the exit with WaitProcess; false: it is
    // collected automatically and the pid is for information only.
    bool waitable = false;
};

// Starts args[0] (looked up as above) with the arguments; does not wait.
// pid (when given) receives the process id. False when the program cannot be
// found or started (errno set).
bool StartProcess(const std::vector<std::string>& args, const StartOptions& options = {},
                  int* pid = nullptr);
// SplitCommandLine, then StartProcess.
bool StartCommandLine(std::string_view commandLine, const StartOptions& options = {},
                      int* pid = nullptr);

// For a waitable process: waits up to timeoutMs (0xFFFFFFFF: for ever) for it
// to end. Returns true when it ended; exitCode receives its exit status (128 +
// signal number when it was killed).
bool WaitProcess(int pid, std::uint32_t timeoutMs, int* exitCode = nullptr);

}  // namespace zqm::platform
