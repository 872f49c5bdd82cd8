#include "tests/support/ProcessRun.h"

#include "tests/support/ChildProcess.h"

namespace zqm::test {

ProcessResult RunProcess(const std::vector<std::string>& argv,
                         const std::vector<std::string>& extraEnv, const std::string& workingFolder,
                         int timeoutMs) {
    ProcessResult result;
    ChildOptions options;
    options.folder = workingFolder;
    options.environment = extraEnv;
    options.errors = ChildStream::Pipe;
    ChildProcess child(argv, options);
    if (!child.Started()) {
        result.err = child.StartError();
        return result;
    }
    if (!child.ReadToEnd(&result.out, &result.err, timeoutMs)) {
        result.timedOut = true;
        child.Kill();
    }
    result.exitCode = child.Wait();
    return result;
}

}  // namespace zqm::test
