#include "platform/Path.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <vector>

namespace zqm::platform {

namespace {

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool Exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// The entry of folder whose name equals component without regard to case;
// the smallest in byte order when several do (a case-sensitive file system
// can hold "Bin" and "bin" side by side).
bool FindNoCase(const std::string& folder, const std::string& component, std::string& found) {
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

bool Match(std::string_view p, std::string_view n) {
    // Iterative wildcard match with one back-track point for the last "*".
    std::size_t pi = 0, ni = 0, star = std::string_view::npos, mark = 0;
    while (ni < n.size()) {
        if (pi < p.size() && (p[pi] == '?' || Lower(p[pi]) == Lower(n[ni]))) {
            ++pi;
            ++ni;
        } else if (pi < p.size() && p[pi] == '*') {
            star = pi++;
            mark = ni;
        } else if (star != std::string_view::npos) {
            pi = star + 1;
            ni = ++mark;
        } else {
            return false;
        }
    }
    while (pi < p.size() && p[pi] == '*') ++pi;
    return pi == p.size();
}

}  // namespace

bool IsPathSeparator(char c) { return c == '\\' || c == '/'; }

std::string ToNativeSeparators(std::string_view path) {
    std::string out(path);
    for (char& c : out) {
        if (IsPathSeparator(c)) c = kPathSeparator;
    }
    return out;
}

std::string JoinPath(std::string_view base, std::string_view relative) {
    std::string out = ToNativeSeparators(base);
    out += kPathSeparator;
    out += ToNativeSeparators(relative);
    return out;
}

namespace {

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

std::string_view FileNamePart(std::string_view path) {
    for (std::size_t i = path.size(); i > 0; --i) {
        if (IsPathSeparator(path[i - 1])) return path.substr(i);
    }
    return path;
}

std::string_view FolderPart(std::string_view path) {
    for (std::size_t i = path.size(); i > 0; --i) {
        if (IsPathSeparator(path[i - 1])) return path.substr(0, i - 1);
    }
    return {};
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (Lower(a[i]) != Lower(b[i])) return false;
    }
    return true;
}

bool EndsWithNoCase(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() &&
           EqualsNoCase(text.substr(text.size() - suffix.size()), suffix);
}

bool WildcardMatch(std::string_view pattern, std::string_view name) {
    if (pattern == "*.*") return true;
    return Match(pattern, name);
}

}  // namespace zqm::platform
