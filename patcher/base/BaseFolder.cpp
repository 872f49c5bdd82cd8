/*
 * Holds the one folder that all relative paths are joined to, in a static that starts as "." and
 * is replaced by either setter.
 */
#include "patcher/base/BaseFolder.h"

#include <filesystem>
#include <system_error>

namespace zqm {

namespace {

std::string& Folder() {
    static std::string folder = ".";
    return folder;
}

}  // namespace

void SetBaseFolder(const std::string& folder) {
    Folder() = folder.empty() ? std::string(1, '.') : folder.substr(0, kMaxBaseFolder);
}

bool InitBaseFolderFromCurrentDirectory() {
    std::error_code ec;
    const std::filesystem::path current = std::filesystem::current_path(ec);
    if (ec) return false;
    const std::string text = current.string();
    // An overlong directory is refused, not cut as in SetBaseFolder, because a shortened path
    // would name a different folder.
    if (text.empty() || text.size() > kMaxBaseFolder) return false;
    Folder() = text;
    return true;
}

const std::string& BaseFolder() { return Folder(); }

std::string BasePath(const std::string& relative) { return Folder() + "/" + relative; }

}  // namespace zqm
