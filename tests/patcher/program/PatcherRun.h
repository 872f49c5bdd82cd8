#pragma once
// ZQMServer_Patch run to its end in a folder, its standard output kept line
// by line (a restarted patcher writes to the same output), its standard
// error kept whole.
#include <string>
#include <vector>

#include "tests/support/ChildProcess.h"

namespace zqm::test {

struct PatcherRun {
    int exitCode = -1;
    std::vector<std::string> lines;  // trailing blank lines dropped
    std::string errors;
};

inline PatcherRun RunPatcherProgram(const std::vector<std::string>& args,
                                    const std::string& folder) {
    std::vector<std::string> all = {ZQM_PATCHER_PROGRAM};
    all.insert(all.end(), args.begin(), args.end());
    ChildOptions options;
    options.folder = folder;
    options.errors = ChildStream::Pipe;  // a few lines at most: the pipe never fills
    ChildProcess child(all, options);
    PatcherRun run;
    // ReadLine gives "" for a blank line and at the end; the outputs never
    // hold two blank lines in a row, the end gives "" for ever.
    for (int blanks = 0; blanks < 2;) {
        std::string line = child.ReadLine(60000);
        blanks = line.empty() ? blanks + 1 : 0;
        run.lines.push_back(line);
    }
    while (!run.lines.empty() && run.lines.back().empty()) run.lines.pop_back();
    child.ReadToEnd(nullptr, &run.errors, 60000);
    run.exitCode = child.Wait();
    return run;
}

}  // namespace zqm::test
