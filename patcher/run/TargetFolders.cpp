#include "patcher/run/TargetFolders.h"

#include <filesystem>
#include <system_error>

#include "common/text/AsciiCase.h"
#include "patcher/config/Wildcard.h"
#include "platform/Files.h"
#include "platform/Path.h"

namespace zqm {

namespace {

std::string Key(const std::string& name) { return LowercaseAscii(name); }

}  // namespace

std::string TargetFolder::PathOf(const std::string& name) const {
    const auto found = m_names.find(Key(name));
    return m_path + platform::kPathSeparator + (found != m_names.end() ? found->second : name);
}

bool TargetFolder::Holds(const std::string& name) const { return m_names.count(Key(name)) != 0; }

void TargetFolder::Added(const std::string& name) { m_names[Key(name)] = name; }

void TargetFolder::Removed(const std::string& name) { m_names.erase(Key(name)); }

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
    for (const platform::FolderEntry& e : platform::ListFolder(path, "*"))
        entry.m_names[Key(e.name)] = e.name;
    return entry;
}

TargetFolders& TheTargetFolders() {
    static TargetFolders folders;
    return folders;
}

}  // namespace zqm
