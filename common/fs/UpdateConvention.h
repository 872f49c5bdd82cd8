#pragma once
// The file replacement convention shared by the agent and the patcher, for
// files that may be in use (a program's own file included):
//   T + ".update"          new content waiting to replace T
//   T + ".updaterenamebak" T's previous content, parked during the swap
// New content is written under the ".update" name, then swapped in with
// ApplyUpdateFile; SweepUpdateLeftovers deletes the leftovers of both kinds.
//
// Threads: ApplyUpdateFile may be called from any thread; replacements are
// serialised by one process-wide replacement lock, independent of every other
// lock. The sweep takes no lock.
#include "common/fs/PackedFileTime.h"

namespace zqm {

class FolderNames;

// True when the name ends, without regard to case, with ".update" and is
// longer than 7 characters, or ends with ".updaterenamebak" and is longer
// than 16 characters.
bool IsUpdateConventionName(const char* name);

// Swaps the received file U (T + ".update") in for T, holding the
// replacement lock: a stale T.updaterenamebak is deleted, T is parked under
// that name (or deleted when it cannot be renamed), U is renamed to T, T's
// last-write time is set to the packed local time, and the park file is
// deleted (it stays when that fails, for a later sweep). False, with nothing
// changed, when U is not an ".update" name; false, with U left in place, when
// the final rename fails. Paths may use "\" or "/".
bool ApplyUpdateFile(const char* updatePath, PackedFileTime time);
// The same, with the names of U's folder known: whether the park file and
// the target exist, and how they are spelled, comes from names (no look at
// the folder), which is then kept up to date with the swap. names is not
// used when it indexes another folder than U's.
bool ApplyUpdateFile(const char* updatePath, PackedFileTime time, FolderNames* names);

// Deletes every "*.updaterenamebak" file and then every "*.update" file of
// the current directory. Sub-folders are not searched; failures are ignored.
void SweepUpdateLeftovers();

}  // namespace zqm
