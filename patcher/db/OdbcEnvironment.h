#pragma once
// Where unixODBC finds the driver named "SQL Server", and the locale that
// UTF-16 text needs.
//
// unixODBC reads ODBCSYSINI (the folder) and ODBCINSTINI (the driver list,
// relative to that folder) once, before the first handle of the process; the
// driver list of a deployment is "Config/odbcinst.ini" under the base folder.
// A driver that converts UTF-16 text itself needs a UTF-8 capable process
// locale; a process left in the "C" locale gets its environment's locale, or
// "C.UTF-8" when that is "C" too.
//
// Threads: call from the patcher's one thread, before any other thread uses
// ODBC or the locale.
#include <string>

namespace zqm {

inline constexpr const char* kOdbcDriverList = "odbcinst.ini";

// Points ODBCSYSINI at the folder and ODBCINSTINI at "odbcinst.ini" when the
// folder holds one; an ODBCSYSINI already set by the environment wins. Sets
// the locale as above. Returns true when ODBCSYSINI is set afterwards.
// Must run before the first ODBC handle to have any effect.
bool PrepareOdbcEnvironment(const std::string& configFolder);

// PrepareOdbcEnvironment on "Config" under the base folder, once per
// process, unless it was called explicitly before. SDatabase::Connect calls
// it before it allocates its first handle.
void EnsureOdbcEnvironment();

}  // namespace zqm
