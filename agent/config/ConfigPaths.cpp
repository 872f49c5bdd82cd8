#include "agent/config/ConfigPaths.h"

#include "common/fs/WorkingDirectory.h"

namespace zqm {

namespace {

// Without a saved working directory (it could not be read, or it was longer
// than its buffer) "%s\%s" would name the file system's root; the path then
// stays relative to the current directory instead.
std::string WrittenPath(const char* relative) {
    if (WorkingDirectory()[0] == '\0') return relative;
    return WorkingPath(relative);
}

}  // namespace

std::string ServiceFilePath() { return WrittenPath(kServiceFile); }
std::string UpdateFilePath() { return WrittenPath(kUpdateFile); }

}  // namespace zqm
