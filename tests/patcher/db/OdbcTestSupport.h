#pragma once
// Test support for the database tests: a private odbcinst.ini that registers
// a real driver under the name "SQL Server".
#include <filesystem>
#include <string>

namespace zqm::test {

inline constexpr const char* kSqliteOdbcDriver = "/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so";
inline constexpr const char* kPsqlOdbcDriver = "/usr/lib/x86_64-linux-gnu/odbc/psqlodbcw.so";

// Writes "<folder>/odbcinst.ini" registering the driver as "SQL Server" in a
// folder that lives until the process ends, and points unixODBC at it. Call
// before the first ODBC handle; later calls must name the same driver.
void RegisterSqlServerDriver(const char* driverPath);

}  // namespace zqm::test

namespace zqm::test {

// Runs one query on a fresh connection (through the registered "SQL Server"
// driver) and returns the first column of the first row as text; "<none>"
// when there is no row, "<error: ...>" when anything fails.
std::string QueryScalar(const char* server, const char* database, const char* user,
                        const char* password, const char* sql);

}  // namespace zqm::test
