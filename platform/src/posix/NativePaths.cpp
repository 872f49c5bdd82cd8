#include "platform/NativePaths.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zqm::platform {

bool GetNativeStatus(const std::string& path, NativeStatus& out) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return false;
    out.isFile = S_ISREG(st.st_mode);
    out.executeBits = std::uint32_t(st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH));
    return true;
}

bool RemoveNativeFile(const std::string& path) { return ::unlink(path.c_str()) == 0; }

bool RenameReplacing(const std::string& from, const std::string& to) {
    return ::rename(from.c_str(), to.c_str()) == 0;
}

bool RenameNoReplace(const std::string& from, const std::string& to) {
    return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0;
}

}  // namespace zqm::platform
