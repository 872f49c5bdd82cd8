/*
 * Keeps one process-wide copy of the current directory and builds paths from it, so that they do
 * not follow later directory changes. SaveWorkingDirectory has to run first, since until then the
 * buffer is empty.
 */
#include "common/fs/WorkingDirectory.h"

#include <cstring>

#include "platform/Files.h"
#include "platform/Path.h"

namespace zqm {

namespace {
char g_workingDirectory[kWorkingDirectoryCapacity] = {};
}  // namespace

bool SaveWorkingDirectory() {
    std::string current;
    // The >= keeps room for the terminator: 1023 characters fit, 1024 do not.
    if (!platform::CurrentDirectory(current) || current.size() >= kWorkingDirectoryCapacity) {
        g_workingDirectory[0] = '\0';
        return false;
    }
    std::memcpy(g_workingDirectory, current.c_str(), current.size() + 1);
    return true;
}

const char* WorkingDirectory() { return g_workingDirectory; }

std::string WorkingPath(const char* relative) {
    return platform::JoinPath(g_workingDirectory, relative != nullptr ? relative : "");
}

bool SaveAndChangeDirectory(char* saved, std::size_t capacity, const char* path) {
    if (saved == nullptr || capacity == 0) return false;
    std::string current;
    if (!platform::CurrentDirectory(current) || current.size() >= capacity) {
        // Returning here leaves the current directory as it was, since there would be no saved
        // path to go back to.
        saved[0] = '\0';
        return false;
    }
    std::memcpy(saved, current.c_str(), current.size() + 1);
    return ChangeDirectory(path);
}

bool ChangeDirectory(const char* path) {
    if (path == nullptr) return false;
    return platform::SetCurrentDirectory(path);
}

}  // namespace zqm
