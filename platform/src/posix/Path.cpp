#include "platform/Path.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <vector>

namespace zqm::platform {

namespace {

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

}  // namespace

std::string ResolvePath(std::string_view path) {
    const std::string native = ToNativeSeparators(path);
    if (native.empty() || Exists(native)) return native;

    std::string out;
    std::size_t pos = 0;
    if (native[0] == kPathSeparator) {
        out.push_back(kPathSeparator);
        pos = 1;
    }
    bool resolving = true;
    while (pos <= native.size()) {
        std::size_t next = native.find(kPathSeparator, pos);
        if (next == std::string::npos) next = native.size();
        const std::string component = native.substr(pos, next - pos);
        const bool last = next == native.size();
        if (!component.empty() && component != "." && component != ".." && resolving) {
            const std::string candidate = out + component;
            if (!Exists(candidate)) {
                std::string found;
                if (FindNoCase(out, component, found)) {
                    out += found;
                } else {
                    out += component;
                    resolving = false;  // nothing below a missing component exists
                }
            } else {
                out += component;
            }
        } else {
            out += component;
        }
        if (last) break;
        out += kPathSeparator;
        pos = next + 1;
    }
    return out;
}

}  // namespace zqm::platform
