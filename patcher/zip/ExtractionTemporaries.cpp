#include "patcher/zip/ExtractionTemporaries.h"

#include "patcher/base/BaseFolder.h"
#include "patcher/config/PatchInfoConfig.h"
#include "platform/Files.h"
#include "platform/Path.h"

namespace zqm {

int SweepExtractionTemporaries(const std::vector<std::string>& folders) {
    const std::string pattern = std::string("*") + kExtractionTemporaryMark + "*";
    int deleted = 0;
    for (const std::string& folder : folders) {
        for (const platform::FolderEntry& entry : platform::ListFolder(folder, pattern)) {
            if (!entry.isFolder && platform::DeletePath(platform::JoinPath(folder, entry.name)))
                ++deleted;
        }
    }
    return deleted;
}

std::vector<std::string> PatcherTargetFolders() {
    std::vector<std::string> folders = {BaseFolder(), BasePath("Config")};
    for (const std::string& target : ThePatchInfoConfig().targetPaths)
        folders.push_back(BasePath(target));
    return folders;
}

}  // namespace zqm
