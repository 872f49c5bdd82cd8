#pragma once
// PatchRunHost: what a patch run needs from the shell that started it: the
// package list, the "Update Start" button, and starting programs. The window
// and the headless mode each implement it.
//
// Threads: called from the patcher's one thread, inside RunPatch.
#include <string>
#include <vector>

namespace zqm {

class PatchRunHost {
public:
    virtual ~PatchRunHost() = default;

    virtual int PackageCount() const = 0;
    // Selects entry index of the list and returns its text.
    virtual std::string SelectPackage(int index) = 0;
    virtual void EnableUpdateStart(bool enabled) = 0;

    // Words that follow the program name in the restart command line, before
    // the packages (the headless mode passes itself on).
    virtual std::vector<std::string> RestartOptions() const { return {}; }
    // The patcher program was replaced: start the new patcher with these
    // arguments (args[0] is the program's path) and close (the window
    // closes, the process ends when the handler returns). False, with errno
    // set, when it could not be started; the run then goes on here.
    virtual bool Restart(const std::vector<std::string>& args) = 0;
    // Starts a program without waiting for it (the agent installer); args[0]
    // is looked up as a program named without a folder is. False, with
    // errno set, when it could not be started.
    virtual bool StartProgram(const std::vector<std::string>& args);
};

}  // namespace zqm
