#pragma once
// TargetFolders: the folders one file step writes to, each found once (its
// path resolved without regard to case, its missing folders made) with the
// names it holds indexed without regard to ASCII case. A destination is then
// spelled as it is on disk without reading the folder again for every file:
// looking up a name that does not exist yet would otherwise read the whole
// folder, once per file and per name of the replacement convention.
//
// The index is kept up to date with what the patcher itself creates,
// renames and deletes; anything else that changes the folder meanwhile is
// seen at the next step (each step starts with Reset). A folder named in
// several ways ("bin", "./bin", "BIN", through a link) has one index, so
// that what one target path writes is seen by the others.
//
// Threads: the patcher's one thread.
// Owns: its indexes.
#include <map>
#include <string>

#include "common/fs/FolderNames.h"

namespace zqm {

class TargetFolder {
public:
    // The folder path as on disk (native separators); empty when it could
    // not be made.
    const std::string& Path() const { return m_path; }
    // "<folder>/<name as on disk, or as given when the folder has no such name>".
    std::string PathOf(const std::string& name) const;
    bool Holds(const std::string& name) const;
    // Records a name the patcher created or removed.
    void Added(const std::string& name);
    void Removed(const std::string& name);

private:
    friend class TargetFolders;
    std::string m_path;
    FolderNames m_names;
};

class TargetFolders {
public:
    // The folder "<base>/<folder>", resolved, made and indexed on first use
    // of the folder under any name.
    TargetFolder& Get(const std::string& baseFolder, const std::string& folder);
    void Reset() {
        m_byName.clear();
        m_folders.clear();
    }

private:
    // Each spelling once resolved, to the folder it names (a folder that
    // could not be made stands for itself alone).
    std::map<std::string, TargetFolder*> m_byName;
    // By the folder's canonical path: one entry for every way to name it.
    std::map<std::string, TargetFolder> m_folders;
};

// The process's folders of the current step.
TargetFolders& TheTargetFolders();

}  // namespace zqm
