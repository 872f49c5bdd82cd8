#pragma once
// FolderNames: the names one folder holds, looked up without regard to
// ASCII case, read from the folder once. Asking whether a name exists in
// another case would otherwise read the whole folder every time (see
// platform::ResolvePath); a caller that writes many names into one folder
// reads it once here and records what it creates, renames and deletes.
// Anything else that changes the folder meanwhile is not seen.
//
// The update run's fetch keeps one per folder of its walk and hands it to
// ApplyUpdateFile; the patcher keeps one per target folder of a step.
//
// Threads: one user at a time (the caller's lock or thread). Owns: the index.
#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/Path.h"

namespace zqm {

// While a platform::FolderNameScope of it lives, platform::ResolvePath on
// that thread answers names of this folder from the index alone.
class FolderNames final : public platform::FolderNameIndex {
public:
    FolderNames() = default;
    // Reads the names of folder (native or Windows separators, resolved by
    // the caller); a folder that cannot be read holds no names.
    explicit FolderNames(const std::string& folder) { Read(folder); }

    void Read(const std::string& folder);
    const std::string& IndexedFolder() const override { return m_folder; }
    bool FindNoCase(std::string_view name, std::string& onDisk) const override {
        return Find(name, onDisk);
    }
    // The name as on disk when the folder holds it in any case.
    bool Find(std::string_view name, std::string& onDisk) const;
    bool Holds(std::string_view name) const;
    // The name as on disk, or name itself when the folder has none.
    std::string Spelling(std::string_view name) const;
    // A name created (it replaces another spelling of the same name) or
    // removed by the caller.
    void Added(std::string_view onDisk);
    void Removed(std::string_view name);

private:
    std::string m_folder;
    std::unordered_map<std::string, std::string> m_names;  // lowercased -> as on disk
};

}  // namespace zqm
