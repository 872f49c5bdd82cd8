#pragma once
// The connection string of the game databases, built from the format
// "DRIVER={SQL Server};SERVER=%s;DATABASE=%s;UID=%s;PWD=%s;Network=DBMSSOCN".
// A value holding ";", "{" or "}" is written in ODBC braces ("}" doubled), so
// that no server, database, user or password can end its value early and
// add keys of its own. The result holds the password: never log it.
//
// Threads: any; no state.
#include <string>

namespace zqm {

// The value as it must stand after "KEY=": unchanged when it is plain, else
// "{...}" with every "}" doubled.
std::string OdbcConnectionValue(const std::string& value);

std::string BuildConnectionString(const char* server, const char* database, const char* user,
                                  const char* password);

}  // namespace zqm
