#pragma once
// Remote paths of the file-serving side and the path rules that keep a peer
// inside what it may reach.
//
// A remote path is a share name, optionally followed by "\" (or "/") and a
// path inside the share; "." names the root, whose listing is the share
// list. ResolveSharePath maps it to the local path: the base folder (the
// working directory), the share's folder and the rest of the path.
//
// A connected peer is not trusted: a path that climbs ("..") anywhere but at
// its trimmed end, or whose real location (symbolic links followed) lies
// outside the share's folder, does not resolve. Names of listing entries
// and of announced files must be one plain component (IsPlainName).
//
// Threads: no state of its own; ResolveSharePath takes the share list's lock
// for its file-system queries.
#include <string>
#include <string_view>

#include "agent/config/SShareList.h"

namespace zqm {

struct SResolvedPath {
    std::string local;      // absolute, platform separators, on-disk spelling
    std::string canonical;  // share name, and "\" and the rest when there is a rest
    std::string shareRoot;  // the share's folder, as local
    const SShareInfo* share = nullptr;
};

// Trims the end of a request in place:
//   A\B\..  => A        A\..  => .        A\B\.  => A\B        .  => .
// A path of two or more characters ending in ".." is cut at the last two
// separators (at the only one: the root "."); one ending in "." loses its
// last two characters.
void TrimRequestEnd(std::string& path);

// Resolves a request (trimmed first, in place) against the shares. False
// when the share does not exist, the rest climbs with "..", the local path
// does not exist, or its real location lies outside the share's folder.
bool ResolveSharePath(SShareList& shares, const std::string& baseFolder, std::string& path,
                      SResolvedPath& out);

// True when path (existing) lies at or below root once both are resolved
// through every symbolic link.
bool IsInsideFolder(const std::string& path, const std::string& root);

// One component a peer may name: not empty, not "." or "..", no "\" or "/",
// no ":" (a drive or stream), no control character.
bool IsPlainName(std::string_view name);

}  // namespace zqm
