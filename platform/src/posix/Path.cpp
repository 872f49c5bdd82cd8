#include "platform/Path.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <vector>

namespace zqm::platform {

namespace {

bool Exists(const std::string& path) {
    struct stat st {};
    // lstat looks at the link itself, so a symbolic link with a missing target still counts as
    // existing.
    return ::lstat(path.c_str(), &st) == 0;
}

// The entry of folder whose name equals component without regard to case;
// the smallest in byte order when several do (a case-sensitive file system
// can hold "Bin" and "bin" side by side).
bool FindNoCase(const std::string& folder, const std::string& component, std::string& found) {
    // The folder is empty for the first component of a relative path, which is looked up in the
    // current directory.
    DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
    if (dir == nullptr) return false;
    bool any = false;
    while (dirent* entry = ::readdir(dir)) {
        const std::string_view name(entry->d_name);
        if (!EqualsNoCase(name, component)) continue;
        if (!any || name < found) found = std::string(name);
        any = true;
    }
    ::closedir(dir);
    return any;
}

thread_local const FolderNameIndex* t_index = nullptr;

std::string ResolveNative(const std::string& native) {
    const std::size_t cut = native.rfind(kPathSeparator);
    const std::string_view name = cut == std::string::npos
                                      ? std::string_view(native)
                                      : std::string_view(native).substr(cut + 1);
    const bool plain = !name.empty() && name != "." && name != "..";
    if (t_index != nullptr && cut != std::string::npos &&
        std::string_view(native).substr(0, cut) == t_index->IndexedFolder()) {
        std::string onDisk;
        if (!plain || !t_index->FindNoCase(name, onDisk)) return native;
        return native.substr(0, cut + 1) + onDisk;
    }
    if (native.empty() || Exists(native)) return native;
    // Missing as given: resolve the folder before the last component, then
    // look that component up without regard to case.
    std::string folder;  // resolved, "" for the root and for a bare name
    if (cut != std::string::npos && cut != 0) folder = ResolveNative(native.substr(0, cut));
    const std::string head = cut == std::string::npos ? std::string() : folder + kPathSeparator;
    if (!plain) return head + std::string(name);
    const std::string candidate = head + std::string(name);
    if (candidate != native && Exists(candidate)) return candidate;
    std::string found;
    const std::string scan = cut == std::string::npos ? std::string() : cut == 0 ? "/" : folder;
    if (FindNoCase(scan, std::string(name), found)) return head + found;
    return candidate;
}

}  // namespace

std::string ResolvePath(std::string_view path) { return ResolveNative(ToNativeSeparators(path)); }

FolderNameScope::FolderNameScope(const FolderNameIndex& index) : m_previous(t_index) {
    t_index = &index;
}

FolderNameScope::~FolderNameScope() { t_index = m_previous; }

}  // namespace zqm::platform
