/*
 * Turns a peer's path into a local one and refuses what leaves the share. The request is trimmed,
 * split into share name and rest, checked as text for climbing, and then checked again on disk by
 * its real location.
 */
#include "agent/transfer/SharePath.h"

#include <filesystem>
#include <mutex>
#include <system_error>

#include "platform/Files.h"
#include "platform/Path.h"

namespace zqm {

namespace fs = std::filesystem;

void TrimRequestEnd(std::string& path) {
    const std::size_t n = path.size();
    if (n >= 2 && path.compare(n - 2, 2, "..") == 0) {
        int cuts = 0;
        // For "A\B\.." the scan from the end cuts first to "A\B" and then to "A". For "A\.." it
        // finds one separator, so the path becomes ".".
        for (std::size_t i = n; i-- > 0 && cuts < 2;) {
            if (platform::IsPathSeparator(path[i])) {
                path.resize(i);
                ++cuts;
            }
        }
        if (cuts == 1) path.assign(1, '.');
    } else if (n >= 2 && path[n - 1] == '.') {
        path.resize(n - 2);
    }
}

namespace {

bool ClimbsAnywhere(std::string_view rest) {
    std::size_t start = 0;
    while (start <= rest.size()) {
        std::size_t end = start;
        while (end < rest.size() && !platform::IsPathSeparator(rest[end])) ++end;
        // Whole components are compared, so "a..b" passes while "a\..\b" does not.
        if (rest.substr(start, end - start) == "..") return true;
        start = end + 1;
    }
    return false;
}

}  // namespace

bool IsInsideFolder(const std::string& path, const std::string& root) {
    std::error_code ec;
    const fs::path real = fs::canonical(path, ec);
    if (ec) return false;
    const fs::path realRoot = fs::canonical(root, ec);
    if (ec) return false;
    auto r = realRoot.begin();
    auto p = real.begin();
    // Comparing component by component keeps "/srv/data2" from counting as inside "/srv/data". The
    // root itself counts as inside.
    for (; r != realRoot.end(); ++r, ++p) {
        if (p == real.end() || *p != *r) return false;
    }
    return true;
}

bool ResolveSharePath(SShareList& shares, const std::string& baseFolder, std::string& path,
                      SResolvedPath& out) {
    TrimRequestEnd(path);
    std::size_t split = 0;
    while (split < path.size() && !platform::IsPathSeparator(path[split])) ++split;
    const std::string name = path.substr(0, split);
    const std::string rest = split < path.size() ? path.substr(split + 1) : std::string();
    if (ClimbsAnywhere(rest)) return false;
    const SShareInfo* share = shares.FindShare(name.c_str());
    if (share == nullptr) return false;

    const std::string root = platform::JoinPath(baseFolder, share->folder);
    std::string local = rest.empty() ? root : platform::JoinPath(root, rest);
    std::lock_guard<std::mutex> guard(shares.Lock());
    // out is filled before the last checks, so its contents count only when the result is true.
    out.local = platform::ResolvePath(local);
    out.shareRoot = platform::ResolvePath(root);
    if (!platform::PathExists(out.local)) return false;
    if (!IsInsideFolder(out.local, out.shareRoot)) return false;
    // The name and the rest are joined with "\" on every platform; separators within the rest stay
    // as sent, so "docs/a/b" gives "docs\a/b".
    out.canonical = rest.empty() ? name : name + "\\" + rest;
    out.share = share;
    return true;
}

bool IsPlainName(std::string_view name) {
    if (name.empty() || name == "." || name == "..") return false;
    for (char c : name) {
        // Where char is signed, bytes from 0x80 up would be negative and fail the
        // control-character test; the cast lets UTF-8 names through.
        const auto u = static_cast<unsigned char>(c);
        if (platform::IsPathSeparator(c) || c == ':' || u < 0x20) return false;
    }
    return true;
}

}  // namespace zqm
