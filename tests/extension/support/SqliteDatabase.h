#pragma once
// Builds SQLite test databases through the native ODBC driver manager and the
// SQLite ODBC driver, and loads the test-only "top" rewrite into the process.
#include <string>
#include <vector>

namespace zqm::test {

// Runs the statements one by one against the SQLite file (created when
// missing). False with a reason on the first failure.
bool RunSqlite(const std::string& driver, const std::string& file,
               const std::vector<std::string>& statements, std::string* error);

// The statements that create "chars" with the given (charid, color) rows;
// an empty text stands for NULL.
std::vector<std::string> CharsTable(const std::vector<std::pair<std::string, std::string>>& rows);

}  // namespace zqm::test
