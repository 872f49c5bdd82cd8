#pragma once
// Runs a program to its end with a given environment and working folder,
// collecting its standard output and error; killed after a time-out.
#include <string>
#include <vector>

namespace zqm::test {

struct ProcessResult {
    int exitCode = -1;  // -1 when it did not exit normally or could not start
    bool timedOut = false;
    std::string out;
    std::string err;  // what the program wrote, or why it could not start
};

// The environment is the test process's own with the given "NAME=value"
// entries in place of the same names.
ProcessResult RunProcess(const std::vector<std::string>& argv,
                         const std::vector<std::string>& extraEnv, const std::string& workingFolder,
                         int timeoutMs);

}  // namespace zqm::test
