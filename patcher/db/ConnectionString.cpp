/*
 * Assembles an ODBC connection string from four values, passing each through the quoting helper
 * before it is appended.
 */
#include "patcher/db/ConnectionString.h"

namespace zqm {

std::string OdbcConnectionValue(const std::string& value) {
    if (value.find_first_of(";{}") == std::string::npos) return value;
    std::string quoted;
    quoted.reserve(value.size() + 4);
    quoted += '{';
    // Only the closing brace needs doubling, since it alone ends a braced value: "a;b}c" becomes
    // "{a;b}}c}".
    for (char c : value) {
        quoted += c;
        if (c == '}') quoted += '}';
    }
    quoted += '}';
    return quoted;
}

std::string BuildConnectionString(const char* server, const char* database, const char* user,
                                  const char* password) {
    std::string text = "DRIVER={SQL Server};SERVER=";
    // A null argument is written as an empty value, since building a std::string from null is
    // undefined.
    text += OdbcConnectionValue(server ? server : "");
    text += ";DATABASE=";
    text += OdbcConnectionValue(database ? database : "");
    text += ";UID=";
    text += OdbcConnectionValue(user ? user : "");
    text += ";PWD=";
    text += OdbcConnectionValue(password ? password : "");
    text += ";Network=DBMSSOCN";
    return text;
}

}  // namespace zqm
