#include "patcher/run/TargetFolders.h"

#include <filesystem>
#include <system_error>

#include "patcher/config/Wildcard.h"
#include "platform/Files.h"
#include "platform/Path.h"

namespace zqm {

std::string TargetFolder::PathOf(const std::string& name) const {
    return m_path + platform::kPathSeparator + m_names.Spelling(name);
}

bool TargetFolder::Holds(const std::string& name) const { return m_names.Holds(name); }

void TargetFolder::Added(const std::string& name) { m_names.Added(name); }

void TargetFolder::Removed(const std::string& name) { m_names.Removed(name); }

TargetFolder& TargetFolders::Get(const std::string& baseFolder, const std::string& folder) {
    const std::string key = baseFolder + "/" + folder;
    const auto named = m_byName.find(key);
    if (named != m_byName.end()) return *named->second;
    const std::string path = platform::ResolvePath(key);
    if (!platform::CreateFolders(path)) {
        // A key no path can be ("\0" first): the failure stays with this name.
        TargetFolder& failed = m_folders[std::string(1, '\0') + key];
        m_byName[key] = &failed;
        return failed;
    }
    std::error_code ec;
    std::string identity = std::filesystem::canonical(path, ec).string();
    if (ec) identity = path;
    TargetFolder& entry = m_folders[identity];
    m_byName[key] = &entry;
    if (!entry.m_path.empty()) return entry;
    entry.m_path = path;
    entry.m_names.Read(path);
    return entry;
}

TargetFolders& TheTargetFolders() {
    static TargetFolders folders;
    return folders;
}

}  // namespace zqm
