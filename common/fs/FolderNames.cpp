#include "common/fs/FolderNames.h"

#include <filesystem>
#include <system_error>

#include "common/text/AsciiCase.h"
#include "platform/Path.h"

namespace zqm {

void FolderNames::Read(const std::string& folder) {
    m_names.clear();
    m_folder = platform::ToNativeSeparators(folder);
    namespace fs = std::filesystem;
    std::error_code ec;
    // Names only: no entry's status is read.
    for (fs::directory_iterator it(m_folder, ec); !ec && it != fs::directory_iterator();
         it.increment(ec)) {
        std::string name = it->path().filename().string();
        // Of names that differ only in case, the smallest in byte order, as
        // platform::ResolvePath picks.
        auto [at, added] = m_names.emplace(LowercaseAscii(name), name);
        if (!added && name < at->second) at->second = std::move(name);
    }
}

bool FolderNames::Find(std::string_view name, std::string& onDisk) const {
    const auto found = m_names.find(LowercaseAscii(name));
    if (found == m_names.end()) return false;
    onDisk = found->second;
    return true;
}

bool FolderNames::Holds(std::string_view name) const {
    return m_names.count(LowercaseAscii(name)) != 0;
}

std::string FolderNames::Spelling(std::string_view name) const {
    std::string onDisk;
    return Find(name, onDisk) ? onDisk : std::string(name);
}

void FolderNames::Added(std::string_view onDisk) {
    m_names[LowercaseAscii(onDisk)] = std::string(onDisk);
}

void FolderNames::Removed(std::string_view name) { m_names.erase(LowercaseAscii(name)); }

}  // namespace zqm
