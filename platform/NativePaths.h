#pragma once
// Operations on names spelled exactly as on disk (no separator translation,
// no case-blind lookup), for callers that have found the names themselves;
// platform/Files.h is the counterpart for paths written the Windows way.
// Failures return false and leave errno set.
//
// Threads: no state; the file system is the only thing shared.
#include <cstdint>
#include <string>

namespace zqm::platform {

struct NativeStatus {
    bool isFile = false;            // a regular file (a link is not followed)
    std::uint32_t executeBits = 0;  // owner 0100, group 010, others 01
};

// What the name is, without following a link; false when it does not exist
// (or cannot be examined).
bool GetNativeStatus(const std::string& path, NativeStatus& out);
// Removes a file (or a link, not what it points to).
bool RemoveNativeFile(const std::string& path);
// Renames, replacing an existing file at the target in one step: a program
// running from the replaced content keeps it until it ends.
bool RenameReplacing(const std::string& from, const std::string& to);
// Renames; fails when the target name exists.
bool RenameNoReplace(const std::string& from, const std::string& to);

}  // namespace zqm::platform
