#pragma once
// Running a program to its end with its output collected, standing in for
// CreateProcess with its standard output and error on pipes: the program
// (a full path, started with posix_spawn, never through a shell) runs with
// this process's environment; what it writes on each stream is read until
// it ends or until the time limit, when it is killed (SIGKILL) and reaped.
// Many runs may go on at once on separate threads: the pipes are made
// close-on-exec, so no other program started meanwhile holds them open.
//
// Threads: any thread, each run on its own. Owns nothing once the call
// returns.
#include <string>
#include <vector>

namespace zqm::platform {

struct CapturedRun {
    bool started = false;   // false: startError says why
    bool timedOut = false;  // the time limit came first and the program was killed
    int exitCode = -1;      // its exit status; -1 when a signal ended it
    std::string output;
    std::string errors;
    std::string startError;
};

// Runs args[0] (a path to the program) with the arguments and waits up to
// timeoutMs for it to end.
CapturedRun RunCaptured(const std::vector<std::string>& args, int timeoutMs);

}  // namespace zqm::platform
